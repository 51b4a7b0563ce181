// Exported names of the message routine and of the calling thread's message sink.
#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"

extern "C" EXPORT void error_(const char* text, CharLen text_len) noexcept {
  dataset::write_message(dataset::text_of(text, text_len));
}

extern "C" EXPORT void get2da_set_message_sink(get2da_message_sink sink, void* context) noexcept {
  dataset::set_message_sink(sink, context);
}
