// The multipart form of a message with parts (never used for notifications).
#pragma once

#include <string>
#include <vector>

#include "mail/mailmessage.h"

namespace velloran {

struct PartCounts {
  size_t texts = 0;
  size_t attachments = 0;
  size_t related = 0;  // attachments with a "Content-ID" header
};

PartCounts CountParts(const TMailMessage& message);

// The Content-Type of a message with parts: "multipart/related" (with the
// type "multipart/alternative") when an attachment has a Content-ID, else
// "multipart/mixed" with attachments, else "multipart/alternative"; with its
// boundary. Empty for a message without parts.
std::string MultipartContentType(const TMailMessage& message);

// The body of a message with parts: a preamble, each part after its
// boundary line, the closing boundary. Text parts go out in quoted-printable
// unless they name another transfer encoding; attachments in base64 lines of
// 76 characters. With attachments, two or more text parts are nested in a
// "multipart/alternative" part.
std::vector<std::string> MultipartBodyLines(const TMailMessage& message);

// One line of text in quoted-printable: lines of at most 76 characters, each
// but the last ending in a soft break "=".
std::vector<std::string> QuotedPrintableLines(std::string_view line);

}  // namespace velloran
