// The license agreement of DIRoverizo, compiled in: plain ASCII text of 102
// lines (no line feed after the last), a title line and fourteen sections
// headed by ordinal words in capitals (FIRST ... FOURTEENTH), paragraphs
// separated by lines holding a single space. Constant for the whole process;
// the License Agreement page shows it in a read-only scrolled text.
#pragma once

extern const char kLicenseText[];
