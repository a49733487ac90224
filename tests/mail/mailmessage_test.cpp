// The message as built for sending: address forms, the header block in its
// order, the "Date" value, the body lines and the multipart form.
#include "mail/mailmessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "mail/maildate.h"
#include "mail/mailerrors.h"
#include "mail/messageparts.h"
#include "support/fakeclock.h"

namespace velloran {
namespace {

using Lines = std::vector<std::string>;

// The header charset used by most tests: UTF-8, 'Q' encoding and no body conversion. This is the
// choice that yields the "=?UTF-8?Q?...?=" forms expected below.
const THeaderCharset kUtf8{"UTF-8", 'Q', TTextConversion::None};

// Sets TZ for one test and restores it afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  // saved_ stays empty when TZ is unset, so TearDown can tell "unset it" apart from "set it back".
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  // TearDown restores or removes TZ, then calls tzset so the C library rereads it. Without tzset,
  // later local-time conversions in the same process could keep the zone of the last test.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Takes a POSIX TZ string; setenv, unsetenv and tzset are POSIX calls, not standard C++.
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  // nullopt means TZ was not set when the test began.
  std::optional<std::string> saved_;
};

// Builds a TDateTime as the day part plus the time-of-day part. The value carries no zone, and the
// tests below show FormatMailDate printing it unchanged as local clock time.
TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, second);
}

using FormatMailDateTest = TimeZoneTest;

// In "EST5" the 5 is hours west of UTC, so the offset prints as -0500. The clock time is
// unchanged: 02:22:45 stays 02:22:45.
TEST_F(FormatMailDateTest, WestOfUtcHasAMinusSign) {
  UseZone("EST5");
  EXPECT_EQ(FormatMailDate(At(2026, 12, 7, 2, 22, 45)), "Mon, 7 Dec 2026 02:22:45 -0500");
}

TEST_F(FormatMailDateTest, UtcIsPlusFourZeros) {
  UseZone("UTC0");
  EXPECT_EQ(FormatMailDate(At(2026, 3, 7, 14, 5, 9)), "Sat, 7 Mar 2026 14:05:09 +0000");
}

// A negative POSIX offset means east of UTC, so -5:30 comes out as +0530, with the minutes kept.
TEST_F(FormatMailDateTest, EastWithHalfHour) {
  UseZone("IST-5:30");
  EXPECT_EQ(FormatMailDate(At(2027, 1, 31, 23, 59, 59)), "Sun, 31 Jan 2027 23:59:59 +0530");
}

// With a daylight rule in TZ, July gives -0400 and late November gives -0500. This shows the
// offset is looked up for the date being formatted, not for the current moment.
TEST_F(FormatMailDateTest, OffsetIsTheOneInForceAtTheDateItself) {
  UseZone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(FormatMailDate(At(2026, 7, 4, 9, 0, 0)), "Sat, 4 Jul 2026 09:00:00 -0400");
  EXPECT_EQ(FormatMailDate(At(2026, 11, 30, 9, 0, 0)), "Mon, 30 Nov 2026 09:00:00 -0500");
}

// This struct is separate from the one in the address-check test, since each sits in its own
// unnamed namespace.
struct AddressCase {
  const char* name;
  TEMailAddressItem item;
  std::string form;
};

// Expected forms: no name gives the bare address, and a plain name is quoted. Inside the quotes, a
// quote or backslash gets a backslash before it. A name with non-ASCII bytes becomes an
// encoded-word, leaves its ASCII word "P" outside it and is not quoted. An empty address still
// yields "<>".
TEST(AddressForm, BareQuotedOrEncoded) {
  const AddressCase cases[] = {
      {"Bare", {"ann@example.org", ""}, "ann@example.org"},
      {"Quoted", {"ann@example.org", "Ann Lee"}, "\"Ann Lee\" <ann@example.org>"},
      {"Escaped",
       {"a@example.org", "Lee, \"Ann\" \\ Co"},
       "\"Lee, \\\"Ann\\\" \\\\ Co\" <a@example.org>"},
      {"Encoded",
       {"jose@example.org", "Jos\xC3\xA9 P"},
       "=?UTF-8?Q?Jos=C3=A9?= P <jose@example.org>"},
      {"EmptyAddress", {"", "Ann"}, "\"Ann\" <>"},
  };
  for (const AddressCase& c : cases) EXPECT_EQ(AddressForm(c.item, kUtf8), c.form) << c.name;
  // List items are joined with ", " and take the same per-item forms, so "b@x" gains a quoted
  // name. An empty list gives an empty string.
  EXPECT_EQ(AddressListForm({{"a@x", ""}, {"b@x", "B"}}, kUtf8), "a@x, \"B\" <b@x>");
  EXPECT_EQ(AddressListForm({}, kUtf8), "");
}

TEST(AddressText, NameEqualToUpperCaseAddressIsLeftOut) {
  EXPECT_EQ((TEMailAddressItem{"ann@x.org", "Ann"}).Text(), "Ann <ann@x.org>");
  EXPECT_EQ((TEMailAddressItem{"ann@x.org", "ANN@X.ORG"}).Text(), "ann@x.org");
  EXPECT_EQ((TEMailAddressItem{"ann@x.org", ""}).Text(), "ann@x.org");
}

// A notification as the notification sender fills it.
TMailMessage Notification(const std::string& from, const std::string& subject) {
  TMailMessage message;
  message.Recipients.push_back({"5551234567@sms.example.net", ""});
  message.From.Address = from;
  message.Subject = subject;
  // An empty text leaves Body with no lines, as the "Empty" case of SetBodyText also shows.
  message.SetBodyText("");
  return message;
}

// Fixes both the zone and the clock, so a Date header taken from the clock is always "Mon, 7 Dec
// 2026 02:22:45 -0500".
class BuildHeaderTest : public TimeZoneTest {
 protected:
  void SetUp() override {
    // The base SetUp must run before UseZone so that it saves the caller's TZ and not EST5.
    // Otherwise TearDown would restore EST5.
    TimeZoneTest::SetUp();
    UseZone("EST5");
  }
  testkit::FakeClock clock_{At(2026, 12, 7, 2, 22, 45)};
};

// The order is From, Subject, To, Date, X-Priority and X-Library. The priority prints as 3 when
// none was set, and the colons and "@" in the subject pass through unchanged.
TEST_F(BuildHeaderTest, NotificationHasExactlySixHeadersInOrder) {
  const TMailMessage message = Notification("me@example.org", "10:00 @loc:Room 4: Review");
  EXPECT_EQ(BuildHeader(message, clock_, kUtf8).Lines(),
            (Lines{"From: me@example.org", "Subject: 10:00 @loc:Room 4: Review",
                   "To: 5551234567@sms.example.net", "Date: Mon, 7 Dec 2026 02:22:45 -0500",
                   "X-Priority: 3", "X-Library: Velloran Mail 1.0"}));
}

// An empty From address or Subject produces no header line at all, not an empty one.
TEST_F(BuildHeaderTest, EmptySenderAndSubjectAreLeftOut) {
  const TMailMessage message = Notification("", "");
  EXPECT_EQ(BuildHeader(message, clock_, kUtf8).Lines(),
            (Lines{"To: 5551234567@sms.example.net", "Date: Mon, 7 Dec 2026 02:22:45 -0500",
                   "X-Priority: 3", "X-Library: Velloran Mail 1.0"}));
}

// Here Bcc never appears, newsgroups are joined by "," without a blank, and charset is appended to
// Content-Type. Sender uses the unquoted Text() form while Cc is quoted. message.Date overrides
// the clock, mpHighest prints as 1, and extra headers come last, after X-Library.
TEST_F(BuildHeaderTest, EveryHeaderInItsPlaceAndNoBcc) {
  TMailMessage message = Notification("me@example.org", "Hi");
  message.CCList.push_back({"cc@example.org", "C C"});
  message.BccList.push_back({"hidden@example.org", ""});
  message.NewsGroups = {"comp.mail", "comp.test"};
  message.ContentType = "text/plain";
  message.CharSet = "utf-8";
  message.ContentTransferEncoding = "8bit";
  message.Sender = {"s@example.org", "Sam"};
  message.ReplyTo.push_back({"r@example.org", ""});
  message.Organization = "Kelmorane";
  message.ReceiptRecipient = {"rr@example.org", ""};
  message.References = "<a@b>";
  message.Date = At(2026, 1, 5, 8, 0, 0);
  message.Priority = TMessagePriority::mpHighest;
  message.ExtraHeaders.SetValue("X-Mailer", "Agent 2");
  EXPECT_EQ(BuildHeader(message, clock_, kUtf8).Lines(),
            (Lines{"From: me@example.org", "Subject: Hi", "To: 5551234567@sms.example.net",
                   "Cc: \"C C\" <cc@example.org>", "Newsgroups: comp.mail,comp.test",
                   "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit",
                   "Sender: Sam <s@example.org>", "Reply-To: r@example.org",
                   "Organization: Kelmorane", "Disposition-Notification-To: rr@example.org",
                   "References: <a@b>", "Date: Mon, 5 Jan 2026 08:00:00 -0500", "X-Priority: 1",
                   "X-Library: Velloran Mail 1.0", "X-Mailer: Agent 2"}));
}

// Each CR and each LF in the subject becomes one blank, so "\r\n" gives two blanks and "\r\n\r\n"
// gives four. The header therefore keeps exactly six lines, with no added header and no empty
// line.
TEST_F(BuildHeaderTest, SubjectFromAStrangerCannotAddHeadersOrEndTheBlock) {
  const TMailMessage message = Notification(
      "me@example.org", "Urgent Email:hello\r\nBcc: victim@example.org\r\n\r\nInjected body");
  const Lines header = BuildHeader(message, clock_, kUtf8).Lines();
  // This is an ASSERT so that header[1] is known to exist before it is read.
  ASSERT_EQ(header.size(), 6u);
  EXPECT_EQ(header[1], "Subject: Urgent Email:hello  Bcc: victim@example.org    Injected body");
}

// Both words containing non-ASCII bytes share one encoded-word, with the blank between them
// written as "_", while the trailing ASCII word stays outside it.
TEST_F(BuildHeaderTest, AccentedSubjectIsEncodedAndLongOneFolded) {
  const TMailMessage accented = Notification("me@example.org", "R\xC3\xA9union caf\xC3\xA9 now");
  EXPECT_EQ(BuildHeader(accented, clock_, kUtf8).Lines()[1],
            "Subject: =?UTF-8?Q?R=C3=A9union_caf=C3=A9?= now");
  std::string long_accented;
  // Twenty repeats make the subject far longer than one header line, which forces folding.
  for (int i = 0; i < 20; ++i) long_accented += "\xC3\xA9t\xC3\xA9 ";
  const Lines header =
      BuildHeader(Notification("me@example.org", long_accented), clock_, kUtf8).Lines();
  ASSERT_GT(header.size(), 7u);
  // The loop skips From at index 0 and the last four lines (To, Date, X-Priority, X-Library). That
  // leaves the subject line and its continuation lines, each of which must fit kHeaderFoldLength
  // and none of which may be empty.
  for (size_t i = 1; i + 4 < header.size(); ++i) {
    EXPECT_LE(header[i].size(), kHeaderFoldLength) << header[i];
    EXPECT_FALSE(header[i].empty());
  }
  // The folded subject lines end just before To, so folding neither reorders nor drops headers.
  EXPECT_EQ(header[header.size() - 4], "To: 5551234567@sms.example.net");
}

struct BodyCase {
  const char* name;
  std::string text;
  Lines lines;
};

// CR, LF and CRLF each end one line. A final break adds no line, but "b\r\n\r\n" still yields one
// empty line after "b". Leading dots are kept as they are.
TEST(SetBodyText, CrLfAndCrLfEachEndALine) {
  const BodyCase cases[] = {
      {"Empty", "", {}},
      {"OneLine", "If you got this message", {"If you got this message"}},
      {"LfOnly", "a\nb\nc", {"a", "b", "c"}},
      {"CrOnly", "a\rb", {"a", "b"}},
      {"Mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"TrailingBreakAddsNoLine", "a\n", {"a"}},
      {"EmptyLinesKept", "a\n\nb\r\n\r\n", {"a", "", "b", ""}},
      {"DotsUntouched", ".\n..x", {".", "..x"}},
  };
  for (const BodyCase& c : cases) {
    TMailMessage message;
    message.SetBodyText(c.text);
    EXPECT_EQ(message.Body, c.lines) << c.name;
  }
}

// Composing puts one empty line between the header block and the body lines. A lone "." and
// ".hidden" are kept unchanged at this stage.
TEST_F(BuildHeaderTest, ComposedLinesAreHeaderEmptyLineBodyAndLeaveTheMessageAlone) {
  TMailMessage message = Notification("me@example.org", "Test");
  message.SetBodyText("line one\n.\n.hidden");
  const Lines lines = ComposeMessageLines(message, clock_, kUtf8);
  const Lines expected = {"From: me@example.org",
                          "Subject: Test",
                          "To: 5551234567@sms.example.net",
                          "Date: Mon, 7 Dec 2026 02:22:45 -0500",
                          "X-Priority: 3",
                          "X-Library: Velloran Mail 1.0",
                          "",
                          "line one",
                          ".",
                          ".hidden"};
  EXPECT_EQ(lines, expected);
  // Composing must not alter Body. Since the clock is fixed, a second call returns exactly the
  // same lines.
  EXPECT_EQ(message.Body, (Lines{"line one", ".", ".hidden"}));
  EXPECT_EQ(ComposeMessageLines(message, clock_, kUtf8), expected);
}

// With a conversion set in the charset, body lines are converted. A line of only ASCII characters
// comes out unchanged.
TEST_F(BuildHeaderTest, JapaneseSystemConvertsBodyLines) {
  TMailMessage message = Notification("me@example.org", "");
  message.SetBodyText("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\nplain");
  const THeaderCharset japanese{"ISO-2022-JP", 'B', TTextConversion::Iso2022Jp};
  const Lines lines = ComposeMessageLines(message, clock_, japanese);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "\x1B$B%F%9%H\x1B(B");
  EXPECT_EQ(lines.back(), "plain");
}

// A single TMessageText part is refused with ETextInvalidCount and the exact message shown.
TEST_F(BuildHeaderTest, ExactlyOneTextPartIsRefused) {
  TMailMessage message = Notification("me@example.org", "x");
  message.MessageParts.push_back(std::make_unique<TMessageText>());
  try {
    ComposeMessageLines(message, clock_, kUtf8);
    FAIL() << "no error";
  } catch (const ETextInvalidCount& error) {
    EXPECT_STREQ(error.what(), "Invalid Text count. TMessageText must be greater than 1");
  }
}

// Two text parts and an attachment give a multipart/mixed message whose texts are nested in a
// multipart/alternative part with its own boundary. Texts use quoted-printable, so "=" becomes
// "=3D", and the content "foobar" comes out as one base64 line. Each boundary closes with a
// trailing "--", and because the boundaries are fixed strings the whole body can be written out.
TEST_F(BuildHeaderTest, TwoTextsAndAnAttachmentNestTheTexts) {
  TMailMessage message = Notification("me@example.org", "parts");
  for (const char* text : {"plain = text", "second"}) {
    auto part = std::make_unique<TMessageText>();
    part->Body = {text};
    message.MessageParts.push_back(std::move(part));
  }
  auto attachment = std::make_unique<TMessageAttachment>();
  attachment->FileName = "a.bin";
  attachment->Content = "foobar";
  message.MessageParts.push_back(std::move(attachment));
  const Lines lines = ComposeMessageLines(message, clock_, kUtf8);
  const Lines expected_start = {
      "From: me@example.org", "Subject: parts", "To: 5551234567@sms.example.net",
      "Content-Type: multipart/mixed; boundary=\"=_NextPart_2rfkvlrnsadvnqw3nerasdf\"",
      "MIME-Version: 1.0"};
  // For a multipart message, Content-Type and MIME-Version follow To directly, ahead of Date.
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5), expected_start);
  // The body is everything after the first empty line, which ends the header block.
  const Lines body(std::find(lines.begin(), lines.end(), "") + 1, lines.end());
  const Lines expected_body = {
      "This is a multi-part message in MIME format",
      "",
      "--=_NextPart_2rfkvlrnsadvnqw3nerasdf",
      "Content-Type: multipart/alternative; boundary=\"=_NextPart_2altrfkvlrnsadvnqw3nerasdf\"",
      "",
      "--=_NextPart_2altrfkvlrnsadvnqw3nerasdf",
      "Content-Type: text/plain",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      "plain =3D text",
      "--=_NextPart_2altrfkvlrnsadvnqw3nerasdf",
      "Content-Type: text/plain",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      "second",
      "--=_NextPart_2altrfkvlrnsadvnqw3nerasdf--",
      "--=_NextPart_2rfkvlrnsadvnqw3nerasdf",
      "Content-Type: application/octet-stream; name=\"a.bin\"",
      "Content-Transfer-Encoding: base64",
      "Content-Disposition: attachment; filename=\"a.bin\"",
      "",
      "Zm9vYmFy",
      "--=_NextPart_2rfkvlrnsadvnqw3nerasdf--"};
  EXPECT_EQ(body, expected_body);
}

// A Content-ID in an attachment's extra headers switches the top type to multipart/related, with a
// type parameter and a different boundary.
TEST(MultipartContentType, RelatedWhenAnAttachmentHasAContentId) {
  TMailMessage message;
  auto attachment = std::make_unique<TMessageAttachment>();
  attachment->ExtraHeaders.SetValue("Content-ID", "<img1>");
  message.MessageParts.push_back(std::move(attachment));
  EXPECT_EQ(MultipartContentType(message),
            "multipart/related; type=\"multipart/alternative\"; "
            "boundary=\"=_NextPart_2relrfksadvnqvlrnw3nerasdf\"");
}

// "=" becomes "=3D", a byte above 127 becomes "=E9" and a trailing blank becomes "=20". A
// 100-character line is split into 75 characters plus a soft-break "=", which is 76 in all, and
// then the remaining 25.
TEST(QuotedPrintable, EscapesAndSoftBreaks) {
  EXPECT_EQ(QuotedPrintableLines("a=b \xE9"), Lines{"a=3Db =E9"});
  EXPECT_EQ(QuotedPrintableLines("ends in blank "), Lines{"ends in blank=20"});
  const Lines long_line = QuotedPrintableLines(std::string(100, 'x'));
  EXPECT_EQ(long_line, (Lines{std::string(75, 'x') + "=", std::string(25, 'x')}));
}

}  // namespace
}  // namespace velloran
