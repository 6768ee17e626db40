// Tests of the padded view: made from a longer view only where the room is
// there, and its parts keeping the room.
#include "trovel/padded_view.h"

#include <gtest/gtest.h>

#include <string>

namespace zu::trovel {
namespace {

TEST(PaddedViewTest, MadeOnlyWhereTheRoomIsThere) {
  const std::string bytes(10 + kReadSlack, 'x');
  ASSERT_TRUE(paddedView::prefixOf(bytes, 10));
  EXPECT_EQ(paddedView::prefixOf(bytes, 10)->view(), std::string_view(bytes).substr(0, 10));
  EXPECT_TRUE(paddedView::prefixOf(bytes, 0));
  EXPECT_FALSE(paddedView::prefixOf(bytes, 11));  // one byte of room short
  EXPECT_FALSE(paddedView::prefixOf(bytes, bytes.size() + 1));
  EXPECT_FALSE(paddedView::prefixOf(std::string_view(), 0));

  // Parts end at or before the end, so they keep the room; out of range
  // they are cut to the view.
  const paddedView v = *paddedView::prefixOf(bytes, 10);
  EXPECT_EQ(v.substr(4).data(), bytes.data() + 4);
  EXPECT_EQ(v.substr(4).size(), 6u);
  EXPECT_EQ(v.substr(4, 2).size(), 2u);
  EXPECT_EQ(v.substr(12).size(), 0u);
  EXPECT_EQ(v.substr(12).data(), bytes.data() + 10);

  // The empty view has room of its own to read.
  const paddedView none;
  EXPECT_TRUE(none.empty());
  EXPECT_NE(none.data(), nullptr);
}

}  // namespace
}  // namespace zu::trovel
