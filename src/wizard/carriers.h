// The carrier list of the carrier page and the Cingular Wireless regions of
// the region page. Their gateway domains are the recipient address's
// (app/recipient.h).
#pragma once

#include <array>

namespace velloran {

struct CarrierRow {
  const char* caption;     // radio item caption ("&" accelerator, "&&" a literal &)
  const char* plain_name;  // the carrier's name
};

// Indexed by the `Service` setting: 1 leads to the region page, 8 (Other)
// to the custom address page.
inline constexpr std::array<CarrierRow, 9> kCarriers = {{
    {"&AT&&T Wireless", "AT&T Wireless"},
    {"&Cingular Wireless", "Cingular Wireless"},
    {"&Nextel", "Nextel"},
    {"&PrimeCo", "PrimeCo"},
    {"&Sprint PCS", "Sprint PCS"},
    {"&Verizon Wireless", "Verizon Wireless"},
    {"VoiceS&tream", "VoiceStream"},
    {"&Qwest", "Qwest"},
    {"&Other (including Text Pagers)", "Other (including Text Pagers)"},
}};

inline constexpr std::array<const char*, 6> kCingularRegions = {
    "Alabama, Florida, Georgia, Indiana, Kentucky and Louisiana",
    "Mississippi, North Carolina, South Carolina and Tennesse",
    "Houston, Texas",
    "Michigan, Ohio and Wisconsin",
    "Delaware, New Jersey and Pennsylvania",
    "All other states and All other cities in Texas, excluding Houston",
};

}  // namespace velloran
