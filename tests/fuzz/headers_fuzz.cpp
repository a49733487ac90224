// The header encoder and the message writer: any texts as subject, names,
// addresses, organisation and body, in each header charset. No line of the
// message may hold a CR or LF of its own (every line break is the writer's
// CR LF), the header block holds no empty line, every ISO-2022-JP encoded
// word decodes on its own back to ASCII, and an envelope address either is
// refused or gives a command line without control characters.
#include <array>

#include "core/plaintext.h"
#include "fuzz/fuzzsupport.h"
#include "mail/headerencoding.h"
#include "mail/mailaddress.h"
#include "mail/mailmessage.h"

namespace velloran::fuzz {
namespace {

class FixedClock final : public Clock {
 public:
  TDateTime Now() const override { return EncodeDate(2026, 12, 7) + EncodeTime(2, 22, 45); }
};

const std::array<THeaderCharset, 7> kCharsets = {
    THeaderCharset{"UTF-8", 'Q', TTextConversion::None},
    THeaderCharset{"UTF-8", 'B', TTextConversion::None},
    THeaderCharset{"ISO-8859-1", 'Q', TTextConversion::Charset},
    THeaderCharset{"ISO-2022-JP", 'B', TTextConversion::Iso2022Jp},
    THeaderCharset{"GB2312", 'B', TTextConversion::Charset},
    THeaderCharset{"Big5", 'B', TTextConversion::Charset},
    THeaderCharset{"EUC-KR", 'B', TTextConversion::Charset},
};

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int value = Base64Value(c);
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Every ISO-2022-JP word of the text ends in ASCII: its last escape, if
// any, is ESC ( B.
void CheckJisWordsEndInAscii(std::string_view text) {
  constexpr std::string_view kOpening = "=?ISO-2022-JP?B?";
  for (std::size_t at = text.find(kOpening); at != std::string_view::npos;
       at = text.find(kOpening, at + 1)) {
    const std::size_t start = at + kOpening.size();
    const std::size_t end = text.find("?=", start);
    Check(end != std::string_view::npos, "an encoded word is closed");
    const std::string bytes = Base64Decode(text.substr(start, end - start));
    const std::size_t last_escape = bytes.rfind('\x1B');
    Check(last_escape == std::string::npos || bytes.compare(last_escape, 3, "\x1B(B") == 0,
          "an ISO-2022-JP word ends in ASCII");
  }
}

// `check_words`: false when the texts themselves hold "=?", which would read
// as encoded words that the encoder never wrote.
void CheckMessage(const TMailMessage& message, const THeaderCharset& charset, bool check_words) {
  std::vector<std::string> lines;
  try {
    lines = ComposeMessageLines(message, FixedClock(), charset);
  } catch (const std::exception&) {
    return;  // the time zone cannot be read
  }
  bool in_header = true;
  for (const std::string& line : lines) {
    Check(line.find_first_of("\r\n") == std::string::npos, "no bare CR or LF in a message line");
    if (!in_header) continue;
    if (line.empty()) {
      in_header = false;
      continue;
    }
    if (check_words) CheckJisWordsEndInAscii(line);
  }
  Check(!in_header, "the header block ends with one empty line");
}

void CheckEnvelope(const std::string& address) {
  try {
    CheckEnvelopeAddress(address, "recipient");
  } catch (const EInvalidAddress& e) {
    Check(!HoldsControlCharacter(e.what()), "the refusal's text holds no control character");
    return;
  }
  const std::string command = "RCPT to:<" + address + ">";
  Check(!HoldsControlCharacter(command), "no control character in an envelope command");
  Check(command.find('>') == command.size() - 1, "the address ends the command");
}

}  // namespace
}  // namespace velloran::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  fuzz::FieldReader reader(data, size);
  const THeaderCharset& charset = fuzz::kCharsets[reader.Byte() % fuzz::kCharsets.size()];
  TMailMessage message;
  message.Subject = reader.Field();
  message.From.Address = reader.Field();
  message.From.Name = reader.Field();
  message.Recipients.push_back(TEMailAddressItem{reader.Field(), reader.Field()});
  message.Organization = reader.Field();
  message.SetBodyText(reader.Rest());

  const bool literal_words =
      (message.Subject + message.From.Address + message.From.Name +
       message.Recipients.front().Address + message.Recipients.front().Name + message.Organization)
          .find("=?") != std::string::npos;
  if (!literal_words) fuzz::CheckJisWordsEndInAscii(EncodeHeaderText(message.Subject, charset));
  fuzz::CheckMessage(message, charset, !literal_words);
  fuzz::CheckEnvelope(message.From.Address);
  fuzz::CheckEnvelope(message.Recipients.front().Address);
  return 0;
}
