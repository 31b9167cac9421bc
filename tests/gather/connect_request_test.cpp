// The partner's call in a connect request.
#include <gtest/gtest.h>

#include "gather/gather.h"

namespace meridian {
namespace {

TEST(ConnectRequest, PartnerIsTheCallWithoutSsidOrPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"C Q6UVW-1", "Q6UVW"}, {"C Q6UVW", "Q6UVW"},  {"C Q6UVW V Q1NODE", "Q6UVW"},
        {"C Q6UVW\r", "Q6UVW"}, {"CONNECT Q6UVW", ""}, {"C ", ""},
        {"C  Q6UVW", ""},       {"X Q6UVW", ""},
    };
    for (const auto& [request, partner] : cases) EXPECT_EQ(partnerFromConnectRequest(request), partner) << request;
    EXPECT_EQ(partnerFromConnectRequest("C " + std::string(100, 'A')).size(), 60u);
}

}  // namespace
}  // namespace meridian
