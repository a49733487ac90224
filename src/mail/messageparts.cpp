/*
 * Lays out a message with parts as MIME. Each entry point runs CountParts, and the counts decide
 * everything. MultipartContentType picks the top-level type, and TopBoundary gives
 * MultipartBodyLines the same boundary; the two must agree for a reader to split the body. Text
 * parts become headers plus quoted-printable or raw lines, and attachments become headers plus
 * base64 lines.
 */
#include "mail/messageparts.h"

#include <algorithm>

#include "mail/base64.h"

namespace velloran {
namespace {

constexpr const char* kRelatedBoundary = "=_NextPart_2relrfksadvnqvlrnw3nerasdf";
constexpr const char* kMixedBoundary = "=_NextPart_2rfkvlrnsadvnqw3nerasdf";
constexpr const char* kAlternativeBoundary = "=_NextPart_2rfkvlrnsadvnqw3nerasdf";
constexpr const char* kNestedAlternativeBoundary = "=_NextPart_2altrfkvlrnsadvnqw3nerasdf";
constexpr const char* kPreamble = "This is a multi-part message in MIME format";
constexpr size_t kEncodedLineLength = 76;

// Backslash and double quote are escaped so any value fits inside quotes: file name a"b gives ;
// filename="a\"b".
std::string Parameter(std::string_view name, std::string_view value) {
  std::string quoted;
  for (char c : value) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return "; " + std::string(name) + "=\"" + quoted + "\"";
}

std::string MultipartType(std::string_view subtype, std::string_view boundary) {
  return "multipart/" + std::string(subtype) + Parameter("boundary", boundary);
}

const char* TopBoundary(const PartCounts& counts) {
  // Mirrors MultipartContentType's order: related first, then mixed when there are attachments,
  // else alternative. Both functions must change together.
  if (counts.related > 0) return kRelatedBoundary;
  return counts.attachments > 0 ? kMixedBoundary : kAlternativeBoundary;
}

void AppendLines(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

bool IsQuotedPrintable(std::string_view encoding) {
  // The comparison ignores case, so "Quoted-Printable" also encodes.
  std::string lower(encoding);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "quoted-printable";
}

std::vector<std::string> TextPartLines(const TMessageText& text) {
  THeaderList header;
  const std::string encoding =
      text.ContentTransferEncoding.empty() ? "quoted-printable" : text.ContentTransferEncoding;
  header.SetValue("Content-Type", text.ContentType.empty() ? "text/plain" : text.ContentType);
  header.SetValue("Content-Transfer-Encoding", encoding);
  header.Append(text.ExtraHeaders);
  std::vector<std::string> lines = header.Lines();
  lines.emplace_back();
  for (const std::string& line : text.Body) {
    // Each Body line is encoded on its own. Breaks between Body lines stay real line breaks, while
    // long lines gain soft breaks.
    if (IsQuotedPrintable(encoding)) {
      AppendLines(lines, QuotedPrintableLines(line));
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> AttachmentLines(const TMessageAttachment& attachment) {
  THeaderList header;
  const std::string type =
      attachment.ContentType.empty() ? "application/octet-stream" : attachment.ContentType;
  header.SetValue("Content-Type", type + Parameter("name", attachment.FileName));
  header.SetValue("Content-Transfer-Encoding", "base64");
  header.SetValue("Content-Disposition", "attachment" + Parameter("filename", attachment.FileName));
  header.Append(attachment.ExtraHeaders);
  std::vector<std::string> lines = header.Lines();
  lines.emplace_back();
  const std::string encoded = Base64Encode(attachment.Content);
  // Trace: 100 content bytes give 136 base64 characters, sent as a line of 76 and one of 60. Empty
  // content gives no body lines.
  for (size_t at = 0; at < encoded.size(); at += kEncodedLineLength) {
    lines.push_back(encoded.substr(at, kEncodedLineLength));
  }
  return lines;
}

// The text parts, each after the boundary line, then the closing boundary.
std::vector<std::string> TextPartsLines(const TMailMessage& message, std::string_view boundary) {
  std::vector<std::string> lines;
  for (const auto& part : message.MessageParts) {
    // Keeps only text parts, in their MessageParts order; attachments are skipped here.
    if (const auto* text = dynamic_cast<const TMessageText*>(part.get())) {
      lines.push_back("--" + std::string(boundary));
      AppendLines(lines, TextPartLines(*text));
    }
  }
  return lines;
}

}  // namespace

PartCounts CountParts(const TMailMessage& message) {
  PartCounts counts;
  for (const auto& part : message.MessageParts) {
    if (dynamic_cast<const TMessageText*>(part.get()) != nullptr) ++counts.texts;
    if (dynamic_cast<const TMessageAttachment*>(part.get()) != nullptr) {
      ++counts.attachments;
      // Only attachments with a Content-ID count as related; a text part with that header does
      // not.
      if (part->ExtraHeaders.Contains("Content-ID")) ++counts.related;
    }
  }
  return counts;
}

std::string MultipartContentType(const TMailMessage& message) {
  const PartCounts counts = CountParts(message);
  if (counts.related > 0) {
    return "multipart/related" + Parameter("type", "multipart/alternative") +
           Parameter("boundary", kRelatedBoundary);
  }
  if (counts.attachments > 0) return MultipartType("mixed", kMixedBoundary);
  if (counts.texts > 0) return MultipartType("alternative", kAlternativeBoundary);
  // With no text or attachment parts, the result is empty, and so no Content-Type is written.
  return {};
}

std::vector<std::string> MultipartBodyLines(const TMailMessage& message) {
  const PartCounts counts = CountParts(message);
  const std::string boundary = TopBoundary(counts);
  std::vector<std::string> lines = {kPreamble, ""};
  // Without attachments, the texts sit directly under the top boundary. With attachments and two
  // or more texts, the texts are wrapped in a nested alternative part with its own boundary and
  // closing line. With attachments and no texts, only attachments follow. A single text part never
  // gets here through ComposeMessageLines, which raises first.
  if (counts.attachments == 0) {
    AppendLines(lines, TextPartsLines(message, boundary));
  } else if (counts.texts >= 2) {
    lines.push_back("--" + boundary);
    lines.push_back("Content-Type: " + MultipartType("alternative", kNestedAlternativeBoundary));
    lines.emplace_back();
    AppendLines(lines, TextPartsLines(message, kNestedAlternativeBoundary));
    lines.push_back("--" + std::string(kNestedAlternativeBoundary) + "--");
  }
  // Attachments always follow the texts, whatever their order in MessageParts.
  for (const auto& part : message.MessageParts) {
    if (const auto* attachment = dynamic_cast<const TMessageAttachment*>(part.get())) {
      lines.push_back("--" + boundary);
      AppendLines(lines, AttachmentLines(*attachment));
    }
  }
  lines.push_back("--" + boundary + "--");
  return lines;
}

std::vector<std::string> QuotedPrintableLines(std::string_view line) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Starts with one line, so an empty input still yields one empty line and blank Body lines
  // survive.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    // Trace: "a =" gives "a =3D" and "a " gives "a=20"; a space or tab is literal only when
    // another byte follows it.
    const bool literal =
        (byte >= 33 && byte <= 126 && byte != '=') || ((byte == ' ' || byte == '\t') && !last);
    std::string piece =
        literal ? std::string(1, line[i]) : std::string{'=', kHex[byte >> 4], kHex[byte & 0x0F]};
    // The limit is 75 so the soft-break "=" still fits in 76: 80 letters give 75 letters plus "=",
    // then 5 letters. A three-character escape moves to the next line whole.
    if (lines.back().size() + piece.size() > kEncodedLineLength - 1) {
      lines.back() += '=';
      lines.emplace_back();
    }
    lines.back() += piece;
  }
  return lines;
}

}  // namespace velloran
