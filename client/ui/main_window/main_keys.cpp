/*
 * Ties the main window's buttons to binding slots by position: entry i of the table is the button
 * for entry i of engine::kBindableKeys. Changing the order of one without the other would make
 * buttons edit the wrong keys.
 */
#include "client/ui/main_window/main_keys.h"

#include "client/engine/driver_key_table.h"

namespace tw3::ui {

const std::array<uint16_t, kMainKeyCount> kKeyControls = {
    1058, 1075, 1073, 1060, 1046, 1061, 1062, 1063, 1051, 1064, 1065, 1066, 1077, 1076, 1052, 1053, 1044, 1047,
    1059, 1048, 1050, 1074, 1045, 1072, 1049, 1071, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038, 1039,
    1070, 1022, 1043, 1056, 1090, 1040, 1041, 1054, 1055, 1042, 1067, 1068, 1029, 1078, 1079, 1080, 1010, 1011,
    1012, 1013, 1014, 1015, 1023, 1024, 1025, 1026, 1027, 1028, 1091, 1093, 1094, 1097, 1095, 1098, 1096, 1099,
    1103, 1101, 1100, 1102, 1092, 1069, 1088, 1083, 1089, 1082, 1081, 1085, 1086, 1084, 1087, 1115, 1116, 1117,
    1112, 1113, 1114, 1108, 1109, 1110, 1120, 1104, 1118, 1119, 1105, 1106, 1107, 1111,
};

// The bank matters for the macro buttons alone: 1002 gives slot 0x102 in bank A and 0x107 in bank
// B.
std::optional<int> BindingSlotOfControl(int control, bool bankB) noexcept {
    if (control >= kMacroButtonFirst && control < kMacroButtonFirst + kMacroButtonCount)
        return MacroButtonSlot(control - kMacroButtonFirst, bankB);
    for (int i = 0; i < kMainKeyCount; ++i)
        if (kKeyControls[static_cast<size_t>(i)] == control)
            return SlotOfKeyCode(engine::kBindableKeys[static_cast<size_t>(i)]);
    return std::nullopt;
}

} // namespace tw3::ui
