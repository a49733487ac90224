// The mail message every notification is sent as, and how its header block
// and lines are built.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "mail/headercharset.h"
#include "mail/headerlist.h"

namespace velloran {

// The value of the "X-Library" header.
inline constexpr const char* kMailLibraryName = "Velloran Mail 1.0";

struct TEMailAddressItem {
  std::string Address;
  std::string Name;  // display name

  // Name + " <" + Address + ">", or Address alone when Name is empty or
  // equals Address in upper case.
  std::string Text() const;
};

using TEMailAddressList = std::vector<TEMailAddressItem>;

enum class TMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

// A part of a multipart message.
class TMessagePart {
 public:
  virtual ~TMessagePart() = default;
  std::string ContentType;
  std::string ContentTransferEncoding;
  THeaderList ExtraHeaders;
};

// A text part; the text parts of a message are alternatives of one another.
// Defaults: "text/plain", "quoted-printable".
class TMessageText : public TMessagePart {
 public:
  std::vector<std::string> Body;
};

// A file carried by the message, held in memory and sent in base64.
// Default type "application/octet-stream", disposition "attachment".
class TMessageAttachment : public TMessagePart {
 public:
  std::string FileName;
  std::string Content;
};

class TMailMessage {
 public:
  TMailMessage() = default;

  // Empties every list, text, address and part; Priority becomes mpNormal
  // and Date 0 (the moment of sending).
  void Clear();

  // Replaces Body by the lines of a text: CR, LF and CR LF each end a line;
  // a line break at the very end adds no empty line; "" gives no lines.
  void SetBodyText(std::string_view text);

  // True exactly when Date is 0; setting it (either way) sets Date to 0.
  bool UseNowForDate() const { return Date == 0; }
  void SetUseNowForDate(bool) { Date = 0; }

  std::vector<std::string> Body;
  TEMailAddressList BccList;
  std::string CharSet;
  TEMailAddressList CCList;
  std::string ContentType;
  std::string ContentTransferEncoding;
  TDateTime Date = 0;
  THeaderList ExtraHeaders;
  TEMailAddressItem From;
  std::vector<std::string> NewsGroups;
  bool NoDecode = false;
  std::string Organization;
  TMessagePriority Priority = TMessagePriority::mpNormal;
  TEMailAddressItem ReceiptRecipient;
  TEMailAddressList Recipients;
  std::string References;
  // The "Message-ID" value ("<left@domain>"); none is written when empty.
  std::string MsgId;
  TEMailAddressList ReplyTo;
  std::string Subject;
  TEMailAddressItem Sender;
  std::vector<std::unique_ptr<TMessagePart>> MessageParts;
};

// One address in header form: the bare Address when Name is empty; a quoted
// Name (backslash before each backslash and double quote) and " <Address>"
// when Name is printable ASCII; else the encoded Name and " <Address>".
std::string AddressForm(const TEMailAddressItem& item, const THeaderCharset& charset);
// The address forms of a list joined by ", "; "" for an empty list.
std::string AddressListForm(const TEMailAddressList& list, const THeaderCharset& charset);

// The header lines of the message, in this order, each left out when its
// value is empty: From, Subject, To, Cc, Newsgroups, Content-Type,
// MIME-Version (with parts), Content-Transfer-Encoding, Sender, Reply-To,
// Organization, Disposition-Notification-To, References, Date (the clock's
// now when UseNowForDate), Message-ID, X-Priority, X-Library; then the lines of
// ExtraHeaders. Bcc is never written. Raises EFailedToRetreiveTimeZoneInfo.
THeaderList BuildHeader(const TMailMessage& message, const Clock& clock,
                        const THeaderCharset& charset);
// As above with the system's header charset.
THeaderList BuildHeader(const TMailMessage& message, const Clock& clock);

// Every line of the message as it goes out, before dot-stuffing: the header
// lines, one empty line, then the body (the Body lines, converted on a
// Japanese system, or the multipart body). Raises ETextInvalidCount for a
// message with exactly one text part, before anything is built, and as
// BuildHeader. The message is not changed.
std::vector<std::string> ComposeMessageLines(const TMailMessage& message, const Clock& clock,
                                             const THeaderCharset& charset);
std::vector<std::string> ComposeMessageLines(const TMailMessage& message, const Clock& clock);

}  // namespace velloran
