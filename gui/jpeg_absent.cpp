// The JPEG reader as the shipped installer file has it: none.
//
// Motif carries an image-file reader that hands files in JPEG form to
// libjpeg. The installer's images are compiled in (XPM), so nothing it shows
// is ever read from a JPEG file, and Debian's libjpeg.a would add about
// 0.3 MB to a file that must stay small. These are the libjpeg calls that
// Motif makes, with libjpeg's own error convention: the error manager is set
// up as libjpeg sets it up, and reading a header reports the error
// "JPEG images are not supported" through the manager's error_exit, which
// the caller sets to return to its own error handling (the default, as in
// libjpeg, ends the program). Motif then treats the file as one it cannot
// read, as it does a damaged JPEG file.
//
// Linked only into the release file (cmake/release.cmake).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

const char kNotSupported[] = "JPEG images are not supported";

void ExitWithMessage(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::exit(EXIT_FAILURE);
}

void OutputMessage(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  std::fprintf(stderr, "%s\n", text);
}

void EmitMessage(j_common_ptr, int) {}

void FormatMessage(j_common_ptr, char* buffer) {
  std::snprintf(buffer, JMSG_LENGTH_MAX, "%s", kNotSupported);
}

void ResetErrorManager(j_common_ptr info) { info->err->num_warnings = 0; }

// Every reading call ends here: the format cannot be read.
void RefuseToRead(j_decompress_ptr info) {
  info->err->msg_code = 1;
  (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
}

}  // namespace

extern "C" {

struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) {
  std::memset(err, 0, sizeof *err);
  err->error_exit = ExitWithMessage;
  err->emit_message = EmitMessage;
  err->output_message = OutputMessage;
  err->format_message = FormatMessage;
  err->reset_error_mgr = ResetErrorManager;
  return err;
}

void jpeg_CreateDecompress(j_decompress_ptr info, int /*version*/, size_t structsize) {
  struct jpeg_error_mgr* err = info->err;
  void* client = info->client_data;
  std::memset(info, 0, structsize < sizeof *info ? structsize : sizeof *info);
  info->err = err;
  info->client_data = client;
  info->is_decompressor = TRUE;
}

void jpeg_stdio_src(j_decompress_ptr, FILE*) {}

int jpeg_read_header(j_decompress_ptr info, boolean) {
  RefuseToRead(info);
  return JPEG_SUSPENDED;
}

void jpeg_calc_output_dimensions(j_decompress_ptr info) { RefuseToRead(info); }

boolean jpeg_start_decompress(j_decompress_ptr info) {
  RefuseToRead(info);
  return FALSE;
}

JDIMENSION jpeg_read_scanlines(j_decompress_ptr info, JSAMPARRAY, JDIMENSION) {
  RefuseToRead(info);
  return 0;
}

boolean jpeg_finish_decompress(j_decompress_ptr info) {
  RefuseToRead(info);
  return FALSE;
}

void jpeg_destroy_decompress(j_decompress_ptr) {}

}  // extern "C"
