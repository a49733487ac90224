/*
 * Turns a TMailMessage into outgoing text. BuildHeader fills a THeaderList in a fixed order. It
 * uses AddressForm and EncodeHeaderText for values that may hold non-ASCII names, and
 * HeaderContentType to choose between a single-part type and the multipart type from messageparts.
 * ComposeMessageLines first rejects a message with exactly one text part, then joins the header
 * lines, one empty line, and either the plain Body lines or the multipart body. The builders take
 * the message by const reference; only Clear and SetBodyText change it.
 */
#include "mail/mailmessage.h"

#include <algorithm>
#include <cctype>

#include "mail/headerencoding.h"
#include "mail/maildate.h"
#include "mail/mailerrors.h"
#include "mail/messageparts.h"

namespace velloran {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Content-Type of a message: the multipart type with parts, else ContentType
// with CharSet as its charset parameter.
std::string HeaderContentType(const TMailMessage& message) {
  // Parts win over ContentType and CharSet: the multipart type carries its own boundary, and the
  // top-level fields apply only to a plain Body.
  if (!message.MessageParts.empty()) return MultipartContentType(message);
  if (message.CharSet.empty()) return message.ContentType;
  // A charset without a type is taken as plain text: CharSet "utf-8" with no ContentType gives
  // "text/plain; charset=utf-8".
  const std::string type = message.ContentType.empty() ? "text/plain" : message.ContentType;
  return type + "; charset=" + message.CharSet;
}

std::vector<std::string> PlainBodyLines(const TMailMessage& message,
                                        const THeaderCharset& charset) {
  // Only the ISO-2022-JP conversion rewrites Body; other charsets return the lines as they are. A
  // line that Convert cannot handle is kept unconverted instead of failing the message.
  if (charset.Conversion != TTextConversion::Iso2022Jp) return message.Body;
  std::vector<std::string> lines;
  lines.reserve(message.Body.size());
  for (const std::string& line : message.Body) {
    lines.push_back(charset.Convert(line).value_or(line));
  }
  return lines;
}

}  // namespace

std::string TEMailAddressItem::Text() const {
  if (Name.empty() || Name == Upper(Address)) return Address;
  return Name + " <" + Address + ">";
}

// Assigning a fresh default object resets every field at once, and the move assignment destroys
// the parts the message owned.
void TMailMessage::Clear() { *this = TMailMessage(); }

void TMailMessage::SetBodyText(std::string_view text) {
  Body.clear();
  size_t start = 0;
  // Trace: "a\r\nb\n" gives "a", "b"; "a\n\nb" gives "a", "", "b". The loop stops at the end of
  // the text, so no empty line follows a final break.
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      Body.emplace_back(text.substr(start));
      break;
    }
    Body.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // Skipping the LF after a CR makes CR LF a single break; without it "a\r\nb" would gain an
    // empty line between "a" and "b".
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

std::string AddressForm(const TEMailAddressItem& item, const THeaderCharset& charset) {
  if (item.Name.empty()) return item.Address;
  const std::string name =
      IsPrintableAscii(item.Name) ? QuotedName(item.Name) : EncodeHeaderText(item.Name, charset);
  return name + " <" + item.Address + ">";
}

std::string AddressListForm(const TEMailAddressList& list, const THeaderCharset& charset) {
  std::vector<std::string> forms;
  forms.reserve(list.size());
  for (const TEMailAddressItem& item : list) forms.push_back(AddressForm(item, charset));
  return Joined(forms, ", ");
}

THeaderList BuildHeader(const TMailMessage& message, const Clock& clock,
                        const THeaderCharset& charset) {
  THeaderList header;
  header.SetValue("From", AddressForm(message.From, charset));
  header.SetValue("Subject", EncodeHeaderText(message.Subject, charset));
  header.SetValue("To", AddressListForm(message.Recipients, charset));
  header.SetValue("Cc", AddressListForm(message.CCList, charset));
  header.SetValue("Newsgroups", Joined(message.NewsGroups, ","));
  header.SetValue("Content-Type", HeaderContentType(message));
  // Left empty, and so left out, for a plain message.
  header.SetValue("MIME-Version", message.MessageParts.empty() ? "" : "1.0");
  header.SetValue("Content-Transfer-Encoding", message.ContentTransferEncoding);
  header.SetValue("Sender", message.Sender.Text());
  header.SetValue("Reply-To", AddressListForm(message.ReplyTo, charset));
  header.SetValue("Organization", EncodeHeaderText(message.Organization, charset));
  header.SetValue("Disposition-Notification-To", AddressForm(message.ReceiptRecipient, charset));
  header.SetValue("References", message.References);
  // Date is formatted when the header is built, so a message with Date 0 carries the injected
  // clock's time at that moment. FormatMailDate may raise here.
  header.SetValue("Date", FormatMailDate(message.UseNowForDate() ? clock.Now() : message.Date));
  header.SetValue("Message-ID", message.MsgId);
  // Enum order gives the number: mpHighest 1, mpNormal 3, mpLowest 5.
  header.SetValue("X-Priority", std::to_string(static_cast<int>(message.Priority) + 1));
  header.SetValue("X-Library", kMailLibraryName);
  // ExtraHeaders come after all fixed fields; the X-Mailer value set by the SMTP client arrives
  // this way.
  header.Append(message.ExtraHeaders);
  return header;
}

THeaderList BuildHeader(const TMailMessage& message, const Clock& clock) {
  return BuildHeader(message, clock, HeaderCharset());
}

std::vector<std::string> ComposeMessageLines(const TMailMessage& message, const Clock& clock,
                                             const THeaderCharset& charset) {
  // Checked before any building, so a message that will be rejected costs no header or time zone
  // work.
  if (CountParts(message).texts == 1) throw ETextInvalidCount();
  std::vector<std::string> lines = BuildHeader(message, clock, charset).Lines();
  // The empty line separates header from body.
  lines.emplace_back();
  const std::vector<std::string> body =
      message.MessageParts.empty() ? PlainBodyLines(message, charset) : MultipartBodyLines(message);
  lines.insert(lines.end(), body.begin(), body.end());
  return lines;
}

std::vector<std::string> ComposeMessageLines(const TMailMessage& message, const Clock& clock) {
  return ComposeMessageLines(message, clock, HeaderCharset());
}

}  // namespace velloran
