# Run by `cmake --install`: writes the desktop entry with Exec naming the installed program and
# installs it (DESTDIR is honoured by file(INSTALL); the path inside the entry stays without it).
foreach(dir QUARN_BINDIR QUARN_DATADIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
# A path with characters that the Exec key reserves goes in double quotes with ", `, $ and \
# escaped; then, as in every value of the file, each \ is written twice and % as %%.
set(program "${QUARN_BINDIR}/quarn_trovik")
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
  set(program "\"${program}\"")
endif()
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "%" "%%" program "${program}")

file(READ "${QUARN_ENTRY_SOURCE}" entry)
string(REPLACE "\nExec=quarn_trovik\n" "\nExec=${program}\n" written "${entry}")
if(written STREQUAL entry)
  message(FATAL_ERROR "${QUARN_ENTRY_SOURCE} has no line Exec=quarn_trovik to point at the program")
endif()
file(WRITE "${QUARN_ENTRY_STAGED}" "${written}")
file(INSTALL DESTINATION "${QUARN_DATADIR}/applications" TYPE FILE FILES "${QUARN_ENTRY_STAGED}")
