// The page as the executable stores it: packed at build time, inflated at start.
#include "win/page_resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "application.h"

namespace {

// Compares the inflated page with the built file byte for byte, then checks that packed data which
// does not inflate throws StartupError.
TEST(PageResource, InflatesToExactlyTheBuiltPage) {
    const char* built = std::getenv("PELLIMO_PAGE_HTML");
    ASSERT_NE(built, nullptr) << "PELLIMO_PAGE_HTML names the built page";
    std::ifstream in(built, std::ios::binary);
    ASSERT_TRUE(in) << built;
    std::stringstream expected;
    expected << in.rdbuf();
    const std::string page = pellimo::win::load_page();
    EXPECT_EQ(page.size(), expected.str().size());
    // A plain truth check keeps a mismatch from printing both whole pages.
    EXPECT_TRUE(page == expected.str());
    EXPECT_NE(page.find("<html"), std::string::npos);
}

TEST(PageResource, DamagedDataFailsStartUp) {
    // The last case starts with a zlib header and then breaks off, so it gets past a check of the
    // first two bytes.
    const std::string cases[] = {"", "not zlib at all", std::string("\x78\x9c\x01\x02", 4)};
    for (const auto& packed : cases) {
        SCOPED_TRACE(packed.size());
        EXPECT_THROW(pellimo::win::inflate_page(packed), pellimo::StartupError);
    }
}

}  // namespace
