// The ICU data of the shipped installer file: a valid common-data table with
// no entries, in place of Debian's 31 MB libicudata.a.
//
// libxml2, the settings file's reader and writer, is built against ICU, which
// it asks for a converter only for a character encoding it does not handle
// itself. The settings file is UTF-8, which libxml2 reads and writes on its
// own, so the installer never needs ICU's converter tables. ICU finds its data
// through the symbol U_ICUDATA_ENTRY_POINT (icudt<major>_dat); this object
// defines that symbol with an empty table of contents, so every look-up of ICU
// data finds nothing and a converter for any other encoding is reported as
// unavailable (libxml2 then reports the encoding as unsupported) instead of
// the program failing to link or reading a broken table.
//
// Linked only into the release file (cmake/release.cmake).
#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>

namespace {

// The layout ICU checks at the start of a common-data table: the header
// size, the magic bytes 0xda 0x27, the data description ("CmnD", format 1,
// this machine's byte order and character family), padding to the header
// size, then the table of contents (its entry count, here 0).
struct EmptyCommonData {
  uint16_t headerSize;
  uint8_t magic1, magic2;
  UDataInfo info;
  uint8_t padding[8];
  uint32_t entryCount;
  uint32_t reserved;
};
static_assert(sizeof(UDataInfo) == 20, "UDataInfo as ICU defines it");
static_assert(offsetof(EmptyCommonData, entryCount) == 32, "the table of contents follows the header");

}  // namespace

extern "C" {
extern const EmptyCommonData U_ICUDATA_ENTRY_POINT;
alignas(16) const EmptyCommonData U_ICUDATA_ENTRY_POINT = {
    32,
    0xda,
    0x27,
    {sizeof(UDataInfo), 0, U_IS_BIG_ENDIAN, U_CHARSET_FAMILY, U_SIZEOF_UCHAR, 0,
     {'C', 'm', 'n', 'D'}, {1, 0, 0, 0}, {0, 0, 0, 0}},
    {0},
    0,
    0,
};
}
