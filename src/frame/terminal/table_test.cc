/*
 * Checks the width calculation on its own and then whole tables, compared byte for byte with their
 * trailing blanks. The expected lines follow one rule: a cell is padded to its column's width
 * unless it is in the last column, and three blanks come after it. Colours are off except in the
 * one test that needs the codes.
 */
#include "frame/terminal/table.h"

#include <gtest/gtest.h>

#include "frame/terminal/color.h"

namespace mc::frame {
namespace {

TEST(VisibleWidthTest, CountsCharactersNotBytes) {
  // Bytes that start no valid sequence are counted singly: the cut E4 B8 gives 1 + 1 = 2 and the
  // surrogate ED A0 80 gives 3.
  struct {
    std::string text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\x1b[1;36mjob\x1b[0m", 3},
      {"caf\u00e9", 4},                 // two-byte character counts 1
      {"\u4e2d\u6587\u6f22\u5b57", 8},  // four CJK characters count 8
      {"\U0001F600x", 2},               // four-byte character counts 1
      {"\xff\xfe", 2},                  // stray bytes count 1 each
      {"\xe4\xb8", 2},                  // a cut three-byte sequence
      {"\xed\xa0\x80", 3},              // an encoded surrogate is invalid
      {"\x1b[1;31m\u4e2d\x1b[0m", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VisibleWidth(c.text), c.width) << c.text;
  }
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { SetColorsForTesting(false); }
  void TearDown() override { SetColorsForTesting(false); }
  StringWriter out_;
};

TEST_F(TableTest, EmptyHeadersAndSettingsRows) {
  auto table = NewTable(out_, {"", ""});
  table->Add({"Endpoint:", "https://example.com"});
  table->Add({"Ambari Port:", "9443"});
  table->Add({"Knox Port:", "8443"});
  table->Print();
  // Empty headers still print a line: the first column is 12 wide for "Ambari Port:", and with two
  // gaps of three blanks that makes 12 + 3 + 0 + 3 = 18.
  EXPECT_EQ(out_.str(), std::string(18, ' ') +
                            "\n"
                            "Endpoint:      https://example.com   \n"
                            "Ambari Port:   9443   \n"
                            "Knox Port:     8443   \n");
}

TEST_F(TableTest, MultiLineCellBecomesSeveralPaddedRows) {
  auto table = NewTable(out_, {"Name", "Value", "Note"});
  table->Add({"a", "one\ntwo", "x"});
  table->Add({"bb", "", ""});
  table->Print();
  // The second line of "one\ntwo" stands under "Value", with blanks where the other cells have no
  // second line.
  EXPECT_EQ(out_.str(),
            "Name   Value   Note   \n"
            "a      one     x   \n"
            "       two        \n"
            "bb                \n");
}

TEST_F(TableTest, ColouredCellsAreMeasuredWithoutCodes) {
  SetColorsForTesting(true);
  auto table = NewTable(out_, {"Id", "State"});
  table->Add({"7", "\x1b[1;32mok\x1b[0m"});
  table->Add({"12345", "dead"});
  table->Print();
  const std::string bold_default = "\x1b[1;39m", cyan = "\x1b[1;36m",
                    reset = "\x1b[0m";
  // "12345" makes the column 5 wide, so "7" gets 4 blanks of padding plus the gap of 3. Counting
  // the colour codes would shrink that padding.
  EXPECT_EQ(out_.str(), bold_default + "Id" + reset + "      " + bold_default +
                            "State" + reset + "   \n" + cyan + "7" + reset +
                            "       \x1b[1;32mok\x1b[0m   \n" + cyan + "12345" +
                            reset + "   dead   \n");
}

TEST_F(TableTest, WideCharactersCountDouble) {
  auto table = NewTable(out_, {"Name", "X"});
  table->Add({"\u4e2d\u6587\u6f22\u5b57", "1"});
  table->Add({"ab", "2"});
  table->Print();
  // Four characters of width 2 make 8 columns, so "ab" is followed by 6 + 3 blanks.
  EXPECT_EQ(out_.str(),
            "Name       X   \n"
            "\u4e2d\u6587\u6f22\u5b57   1   \n"
            "ab         2   \n");
}

TEST_F(TableTest, PrintingInPortionsWritesHeaderOnceAndWidthsOnlyGrow) {
  auto table = NewTable(out_, {"K", "V"});
  table->Add({"a", "1"});
  table->Print();
  table->Add({"longer", "2"});
  table->Add({"b", "3"});
  table->Print();
  table->Print();  // nothing pending: nothing written
  // The first portion is already written and keeps its narrow column; "longer" widens it to 6 for
  // the rows after it.
  EXPECT_EQ(out_.str(),
            "K   V   \n"
            "a   1   \n"
            "longer   2   \n"
            "b        3   \n");
}

TEST_F(TableTest, NoCellsAddsNothingAndShortRowsAreAllowed) {
  auto table = NewTable(out_, {"A", "B", "C"});
  table->Add({});
  // A short row ends after its own cells, and missing columns are not filled with blanks.
  table->Add({"x"});
  table->Print();
  EXPECT_EQ(out_.str(),
            "A   B   C   \n"
            "x   \n");
}

TEST_F(TableTest, PrintIsOneWrite) {
  struct CountingWriter : Writer {
    Error Write(std::string_view) override {
      ++writes;
      return Error();
    }
    int writes = 0;
  } counting;
  auto table = NewTable(counting, {"A", "B"});
  table->Add({"1", "2"});
  // The line break makes this two rows, so a header and three rows have to arrive in a single
  // write.
  table->Add({"3", "4\n5"});
  table->Print();
  EXPECT_EQ(counting.writes, 1);
}

}  // namespace
}  // namespace mc::frame
