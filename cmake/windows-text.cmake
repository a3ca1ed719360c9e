# A text for the Windows zip, with CR LF line ends:
#   cmake -DIN=doc/windows-README.txt -DOUT=README.txt -P windows-text.cmake
# With MANDOC, IN is the manual page: its FILES and EXAMPLES sections are
# replaced by WINDOWS_SECTIONS (the same sections with Windows paths), and
# the Linux places in SEE ALSO become the zip's; and
# it is laid out as plain text, as `man` would show it, without overstrikes.
if(MANDOC)
  file(READ ${IN} page)
  file(READ ${WINDOWS_SECTIONS} windows)
  string(FIND "${page}" "\n.SH FILES\n" from)
  string(FIND "${page}" "\n.SH DIAGNOSTICS\n" to)
  if(from EQUAL -1 OR to EQUAL -1 OR to LESS from)
    message(FATAL_ERROR "${IN}: no FILES section followed by DIAGNOSTICS, which the Windows manual replaces")
  endif()
  string(SUBSTRING "${page}" 0 ${from} head)
  string(SUBSTRING "${page}" ${to} -1 tail)
  # SEE ALSO names the Linux places of the other documents and the page.
  string(REPLACE "/usr/share/doc/skynote/GUIDE.md" "GUIDE.txt" tail "${tail}")
  string(REPLACE "/usr/share/doc/skynote/FAQ.md" "FAQ.txt" tail "${tail}")
  string(REPLACE "/usr/share/skynote/web/index.html" "web\\eindex.html" tail "${tail}")
  file(WRITE ${OUT}.1 "${head}\n${windows}${tail}")
  execute_process(COMMAND ${MANDOC} -T ascii ${OUT}.1 COMMAND col -bx
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mandoc or col failed on ${OUT}.1 (${status})")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
