# The profile manager opened from the client, driven with the UI probe and xdotool.
add_test(NAME profile_manager_wine_test
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/profile_manager_wine_test.py
    --prefix ${CMAKE_BINARY_DIR}/wineprefix --dist ${TW3_DIST_DIR} --probe $<TARGET_FILE:ui_probe>
    --sim $<TARGET_FILE:tw3filtersim> --shots ${CMAKE_CURRENT_BINARY_DIR}/shots
    --copy-shots /work/shots/profile_manager)
# It moves the pointer and types on the shared display: nothing else may run meanwhile.
set_tests_properties(profile_manager_wine_test PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS "wine;gui")
