// Where the mismatches lie: the ranges, the edges and the map that the shapes kernel faults leave
// (a border column, a line every tile, whole tiles, everything, a lone NaN) are described as, line
// by line, and the description stays bounded whatever the image.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/number_files/mismatch_layout.h"

namespace {

using Differs = std::function<Mismatch(uint64_t row, uint64_t column)>;

const std::string LEGEND = "' ' none differ, '.' under half, ':' half or more, '#' all, '!' NaN or infinity";
const std::string NON_FINITE_LINE_END = " ('!' on the map), often a read outside the data or of memory never written";

struct Pattern {
    const char* name;
    uint64_t height, width;
    Differs differs;
    std::vector<std::string> lines;  // the description, in order
};

void PrintTo(const Pattern& pattern, std::ostream* out) { *out << pattern.name; }

Mismatch FiniteWhere(bool differs) { return differs ? Mismatch::FINITE : Mismatch::NONE; }

std::string Describe(uint64_t height, uint64_t width, const Differs& differs) {
    MismatchLayout layout(height, width);
    const auto kind = [&](uint64_t i) { return differs(i / width, i % width); };
    layout.Survey([&](uint64_t i) { return kind(i) != Mismatch::NONE; }, kind);
    return layout.Describe();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// 70 x 130 in 3 x 3 cells: 24 lines of 44, the last row and column of cells a third full.
std::vector<std::string> EverythingLines() {
    std::vector<std::string> lines = {
        "rows 0-69 (all 70)",
        "columns 0-129 (all 130)",
        "map of 70 x 130 elements, a character for 3 x 3: " + LEGEND,
        "       0               48              96       129",
        "      +--------------------------------------------+",
    };
    for (int r = 0; r < 23; ++r) {
        std::string label = std::to_string(3 * r) + "-" + std::to_string(3 * r + 2);
        lines.push_back(std::string(5 - label.size(), ' ') + label + " |" + std::string(44, '#') + "|");
    }
    lines.push_back("   69 |" + std::string(44, '#') + "|");
    lines.push_back("      +--------------------------------------------+");
    return lines;
}

const Pattern PATTERNS[] = {
    {"BorderColumn",
     6,
     10,
     [](uint64_t, uint64_t c) { return FiniteWhere(c == 9); },
     {
         "rows 0-5 (all 6)",
         "columns 9 (1 of 10)",
         "all within 4 elements of the right edge",
         "map of 6 x 10 elements, a character for each: " + LEGEND,
         "   0        9",
         "  +----------+",
         "0 |         #|",
         "1 |         #|",
         "2 |         #|",
         "3 |         #|",
         "4 |         #|",
         "5 |         #|",
         "  +----------+",
     }},
    {"BorderOnEverySide",
     10,
     10,
     [](uint64_t r, uint64_t c) { return FiniteWhere(r < 2 || r >= 8 || c < 2 || c >= 8); },
     {
         "rows 0-9 (all 10); half or more of a row differ in 0-1, 8-9 (4 of 10)",
         "columns 0-9 (all 10); half or more of a column differ in 0-1, 8-9 (4 of 10)",
         "all within 4 elements of the top, bottom, left and right edges",
         "map of 10 x 10 elements, a character for each: " + LEGEND,
         "   0        9",
         "  +----------+",
         "0 |##########|",
         "1 |##########|",
         "2 |##      ##|",
         "3 |##      ##|",
         "4 |##      ##|",
         "5 |##      ##|",
         "6 |##      ##|",
         "7 |##      ##|",
         "8 |##########|",
         "9 |##########|",
         "  +----------+",
     }},
    // Exactly half of every other row: half is "half or more".
    {"HalfOfEveryOtherRow",
     6,
     8,
     [](uint64_t r, uint64_t c) { return FiniteWhere(r % 2 == 0 ? c < 4 : c == 0); },
     {
         "rows 0-5 (all 6); half or more of a row differ in 0, 2, 4 (3 of 6), every 2nd from 0",
         "columns 0-3 (4 of 8)",
         "map of 6 x 8 elements, a character for each: " + LEGEND,
         "   0      7",
         "  +--------+",
         "0 |####    |",
         "1 |#       |",
         "2 |####    |",
         "3 |#       |",
         "4 |####    |",
         "5 |#       |",
         "  +--------+",
     }},
    {"TileGrid",
     12,
     12,
     [](uint64_t r, uint64_t c) { return FiniteWhere(r % 4 == 3 || c % 4 == 3); },
     {
         "rows 0-11 (all 12); half or more of a row differ in 3, 7, 11 (3 of 12), every 4th from 3",
         "columns 0-11 (all 12); half or more of a column differ in 3, 7, 11 (3 of 12), every 4th from 3",
         "map of 12 x 12 elements, a character for each: " + LEGEND,
         "    0         11",
         "   +------------+",
         " 0 |   #   #   #|",
         " 1 |   #   #   #|",
         " 2 |   #   #   #|",
         " 3 |############|",
         " 4 |   #   #   #|",
         " 5 |   #   #   #|",
         " 6 |   #   #   #|",
         " 7 |############|",
         " 8 |   #   #   #|",
         " 9 |   #   #   #|",
         "10 |   #   #   #|",
         "11 |############|",
         "   +------------+",
     }},
    {"WholeTiles",
     16,
     24,
     [](uint64_t r, uint64_t c) {
         const uint64_t tileRow = r / 4, tileColumn = c / 4;
         return FiniteWhere((tileRow == 0 && tileColumn == 1) || (tileRow == 2 && tileColumn == 4) ||
                            (tileRow == 3 && tileColumn == 0));
     },
     {
         "rows 0-3, 8-15 (12 of 16)",
         "columns 0-7, 16-19 (12 of 24)",
         "map of 16 x 24 elements, a character for each: " + LEGEND,
         "    0               16    23",
         "   +------------------------+",
         " 0 |    ####                |",
         " 1 |    ####                |",
         " 2 |    ####                |",
         " 3 |    ####                |",
         " 4 |                        |",
         " 5 |                        |",
         " 6 |                        |",
         " 7 |                        |",
         " 8 |                ####    |",
         " 9 |                ####    |",
         "10 |                ####    |",
         "11 |                ####    |",
         "12 |####                    |",
         "13 |####                    |",
         "14 |####                    |",
         "15 |####                    |",
         "   +------------------------+",
     }},
    // A barrier missed: most of every tile wrong, the last tile cut short by the edge.
    {"MostOfEveryTile",
     10,
     3,
     [](uint64_t r, uint64_t) { return FiniteWhere(r % 4 < 3); },
     {
         "rows 0-2, 4-6, 8-9 (8 of 10), every 4th from 0, 3 wide",
         "columns 0-2 (all 3)",
         "map of 10 x 3 elements, a character for each: " + LEGEND,
         "   0 2",
         "  +---+",
         "0 |###|",
         "1 |###|",
         "2 |###|",
         "3 |   |",
         "4 |###|",
         "5 |###|",
         "6 |###|",
         "7 |   |",
         "8 |###|",
         "9 |###|",
         "  +---+",
     }},
    {"Everything", 70, 130, [](uint64_t, uint64_t) { return Mismatch::FINITE; }, EverythingLines()},
    {"OneNaN",
     5,
     7,
     [](uint64_t r, uint64_t c) { return r == 2 && c == 3 ? Mismatch::NON_FINITE : Mismatch::NONE; },
     {
         "rows 2 (1 of 5)",
         "columns 3 (1 of 7)",
         "non-finite where a finite value was expected: 1" + NON_FINITE_LINE_END,
         "map of 5 x 7 elements, a character for each: " + LEGEND,
         "   0     6",
         "  +-------+",
         "0 |       |",
         "1 |       |",
         "2 |   !   |",
         "3 |       |",
         "4 |       |",
         "  +-------+",
     }},
    {"OneElement",
     1,
     1,
     [](uint64_t, uint64_t) { return Mismatch::FINITE; },
     {
         "rows 0 (all 1)",
         "columns 0 (all 1)",
         "map of 1 x 1 elements, a character for each: " + LEGEND,
         "   0",
         "  +-+",
         "0 |#|",
         "  +-+",
     }},
    // 1094 columns a character: half of the first, one of the second, all of the third, and a
    // NaN in the last, which holds only 1078.
    {"OneRowOf70000",
     1,
     70000,
     [](uint64_t, uint64_t c) {
         if (c == 69999) return Mismatch::NON_FINITE;
         return FiniteWhere(c <= 546 || c == 1094 || (c >= 2188 && c <= 3281));
     },
     {
         "rows 0 (all 1)",
         "columns 0-546, 1094, 2188-3281, 69999 (1643 of 70000)",
         "non-finite where a finite value was expected: 1" + NON_FINITE_LINE_END,
         "map of 1 x 70000 elements, a character for 1 x 1094: " + LEGEND,
         "   0               17504           35008           52512      69999",
         "  +----------------------------------------------------------------+",
         "0 |:.#" + std::string(60, ' ') + "!|",
         "  +----------------------------------------------------------------+",
     }},
};

class Patterns : public testing::TestWithParam<Pattern> {};

TEST_P(Patterns, DescribedLineByLine) {
    const Pattern& pattern = GetParam();

    const std::vector<std::string> lines = Lines(Describe(pattern.height, pattern.width, pattern.differs));

    EXPECT_EQ(lines.size(), pattern.lines.size());
    for (std::size_t k = 0; k < std::min(lines.size(), pattern.lines.size()); ++k)
        EXPECT_EQ(lines[k], pattern.lines[k]) << "line " << k;
}

INSTANTIATE_TEST_SUITE_P(Shapes, Patterns, testing::ValuesIn(PATTERNS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MismatchLayout, NothingDescribedWhenNothingDiffers) {
    EXPECT_EQ(Describe(20, 30, [](uint64_t, uint64_t) { return Mismatch::NONE; }), "");
    EXPECT_EQ(Describe(0, 0, [](uint64_t, uint64_t) { return Mismatch::FINITE; }), "");
}

// Lines at random, thousands of them, down a column, along a row, or both: the lists are cut
// short and the description stays within its bounds.
TEST(MismatchLayout, BoundedWhateverTheImage) {
    for (const auto& [height, width] : {std::pair<uint64_t, uint64_t>{1, 70000}, {70000, 1}, {1000, 1000}}) {
        SCOPED_TRACE(testing::Message() << height << " x " << width);
        std::mt19937_64 random(7);
        std::vector<char> rowWrong(height), columnWrong(width);
        for (char& wrong : rowWrong) wrong = height > 1 && random() % 3 == 0;
        for (char& wrong : columnWrong) wrong = width > 1 && random() % 3 == 0;

        const std::string text =
            Describe(height, width, [&](uint64_t r, uint64_t c) { return FiniteWhere(rowWrong[r] || columnWrong[c]); });

        const std::vector<std::string> lines = Lines(text);
        EXPECT_LE(lines.size(), 3u + 4u + MismatchLayout::MAP_HEIGHT) << text;
        for (const std::string& line : lines) EXPECT_LE(line.size(), 160u) << line;
        EXPECT_NE(text.find(", ..., "), std::string::npos) << text;
    }
}

}  // namespace
