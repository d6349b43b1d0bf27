# The key assignment dialog opened from the client, driven with the UI probe and xdotool.
add_test(NAME key_dialog_wine_test
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/key_dialog_wine_test.py
    --prefix ${CMAKE_BINARY_DIR}/wineprefix --dist ${TW3_DIST_DIR} --probe $<TARGET_FILE:ui_probe>
    --sim $<TARGET_FILE:tw3filtersim> --expected ${TW3_SKIN_EXPECTED} --shots ${CMAKE_CURRENT_BINARY_DIR}/shots
    --copy-shots /work/shots/key_dialog)
# It moves the pointer and types on the shared display: nothing else may run meanwhile.
set_tests_properties(key_dialog_wine_test PROPERTIES RUN_SERIAL TRUE TIMEOUT 400 LABELS "wine;gui")
