# tw3prof's reading commands on what is no regular file.
# A FIFO would hold a read for ever: every reading command refuses it at once.
if(NOT WIN32)
  set(fifo ${CMAKE_CURRENT_BINARY_DIR}/not_a_file.fifo)
  add_test(NAME tw3prof_fifo_made COMMAND sh -c "rm -f '${fifo}' && mkfifo '${fifo}'")
  set_tests_properties(tw3prof_fifo_made PROPERTIES FIXTURES_SETUP tw3prof_fifo LABELS command)
  tw3_check_command(PROGRAM tw3prof NAME tw3prof_keytable_fifo ARGS keytable ${fifo} RC 1
                    ERR_REGEX "^tw3prof: cannot open '.*' \\(missing, not readable or not a regular file\\)")
  tw3_check_command(PROGRAM tw3prof NAME tw3prof_validate_fifo ARGS validate ${fifo} RC 1
                    OUT "-2 cannot be opened for reading (missing rights, or not a regular file)")
  tw3_check_command(PROGRAM tw3prof NAME tw3prof_dump_fifo ARGS dump ${fifo} RC 1
                    ERR_REGEX "^tw3prof: .*: not a valid profile \\(cannot be opened for reading")
  set_tests_properties(tw3prof_keytable_fifo tw3prof_validate_fifo tw3prof_dump_fifo
                       PROPERTIES FIXTURES_REQUIRED tw3prof_fifo TIMEOUT 20)
endif()
