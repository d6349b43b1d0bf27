# tw3prof's reading commands on files that are not what they seem: cut short, or no regular file.
set(data ${CMAKE_CURRENT_SOURCE_DIR}/data)

# A file cut inside its macro array loads with what is there, but the loss is told.
tw3_check_command(PROGRAM tw3prof NAME tw3prof_validate_cut_short ARGS validate ${data}/cut_short.tw3 RC 0
                  OUT "1 valid (cut short: 4126 of the 21574 bytes its header declares are missing)")
tw3_check_command(PROGRAM tw3prof NAME tw3prof_dump_cut_short ARGS dump ${data}/cut_short.tw3 RC 0
                  OUT_REGEX "\"macroCount\": 1, \"textBytes\": 6,.*\"textBytesRead\": 2,.*\"macros\": \\[\\]")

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
