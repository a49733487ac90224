// The phone's address by the carrier table.
#pragma once

#include <string>

#include "processor/settingsvalues.h"

namespace velloran {

// The carriers, indexed by the `Service` setting; the last (8) means the
// custom address `CustomEmail`.
inline constexpr int kCarrierCount = 9;
inline constexpr int kCustomAddressService = 8;
// The carrier's plain name ("Sprint PCS"); "" for an index outside 0 to 8.
std::string CarrierPlainName(int service);

// The e-mail-to-text gateway domain of carrier index 0 to 7 ("" otherwise).
// Index 1 (Cingular Wireless) has one domain for all six of its regions.
std::string CarrierGatewayDomain(int service);

// The carrier region domains the address page offers for Cingular Wireless.
inline constexpr int kCingularRegionCount = 6;
std::string CingularRegionDomain(int region);

// `Pin` + "@" + the gateway domain for carriers 0 to 7, `CustomEmail` as it
// stands for 8, and "" for any other index.
std::string RecipientAddress(const TSettingsValues& settings);

}  // namespace velloran
