/* Added to the default link of the release file (cmake/release.cmake): the
   unwind tables of every object are left out, except the start and end
   markers of the C++ runtime's start-up objects (crtbeginT.o, crtend.o),
   which register the then empty table. The program handles no exceptions
   (errors are values) and never cancels a thread; without the tables a throw
   ends the program through std::terminate, as an uncaught one does anyway. */
SECTIONS
{
  /DISCARD/ : { EXCLUDE_FILE(*crtbeginT.o *crtend.o) *(.eh_frame) }
}
INSERT AFTER .text;
