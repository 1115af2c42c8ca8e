// Where a result's mismatches lie, gathered in the comparison's one pass over the elements: the
// rows and columns that hold them, the image edges they keep to, and a map of the matrix as
// text. A kernel's faults leave shapes (a border row, a line every tile, whole tiles), and the
// shape names the fault faster than a list of indices does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

enum class Mismatch : uint8_t {
    NONE,
    FINITE,      // a number where another was expected
    NON_FINITE,  // a NaN or an infinity where the expected value is finite
};

class MismatchLayout {
public:
    // The map's bounds in characters; each character stands for a rectangle of elements.
    static constexpr uint64_t MAP_WIDTH = 64;
    static constexpr uint64_t MAP_HEIGHT = 32;
    // Mismatches this close to the image's edges are a border fault's: a 5 x 5 mask reaches two
    // elements past an edge, and a bound off by one or two stays within that.
    static constexpr uint64_t EDGE_BAND = 4;

    MismatchLayout(uint64_t height, uint64_t width);

    // A large matrix is surveyed in parts, bands of whole rows, each on a thread with a layout
    // of its own, then merged in order. Each part starts at a multiple of 64 rows, so that its
    // rows' bits merge a word at a time, and holds enough elements to be worth a thread; its
    // columns cost about 4 bytes each, so parts stay few where rows are long.
    uint64_t PartCount() const { return CeilDivide(height_, rowsPerPart_); }
    MismatchLayout Part(uint64_t part) const;
    void Merge(const MismatchLayout& part);

    // Visits every element, row by row: differs(i) says whether element i (row-major) differs,
    // and classify(i), asked of those that do, how. A row is first searched whole, a loop that
    // runs as vector compares where differs is cheap and pure, so agreeing rows cost little
    // more than the comparison; the map's cell of each element follows from the loop's
    // position, so no element costs a division.
    template <typename Differs, typename Classify>
    void Survey(Differs differs, Classify classify) {
        for (uint64_t row = firstRow_; row < firstRow_ + rowCount_; ++row) {
            const uint64_t rowStart = row * width_;
            unsigned any = 0;
            for (uint64_t column = 0; column < width_; ++column) any |= unsigned(differs(rowStart + column));
            if (any == 0) continue;

            // Locals, not members, in the loop: the stores through them cannot then make the
            // compiler reload the members after each one.
            uint64_t* const columnsHit = columnsHit_.data();
            uint32_t* const columnCount = columnCount_.empty() ? nullptr : columnCount_.data();
            const unsigned rowEdges = RowEdges(row);
            unsigned edgeSetsSeen = edgeSetsSeen_;
            uint64_t inRow = 0;
            for (uint64_t cell = row / cellHeight_ * mapWidth_, begin = 0; begin < width_;
                 ++cell, begin += cellWidth_) {
                const uint64_t end = std::min(begin + cellWidth_, width_);
                uint64_t inCell = 0, nonFiniteInCell = 0;
                for (uint64_t column = begin; column < end; ++column) inCell += uint64_t(differs(rowStart + column));
                if (inCell == 0) continue;
                if (inCell == end - begin) {
                    // All of the cell's share of the row differs (a wrong tile, a wrong image):
                    // its columns at once.
                    for (uint64_t column = begin; column < end; ++column)
                        nonFiniteInCell += uint64_t(classify(rowStart + column) == Mismatch::NON_FINITE);
                    SetBits(columnsHit, begin, end);
                    if (columnCount != nullptr)
                        for (uint64_t column = begin; column < end; ++column) ++columnCount[column];
                    edgeSetsSeen |= EdgeSetsOfColumns(rowEdges, begin, end);
                } else {
                    for (uint64_t column = begin; column < end; ++column) {
                        if (!differs(rowStart + column)) continue;
                        if (classify(rowStart + column) == Mismatch::NON_FINITE) ++nonFiniteInCell;
                        columnsHit[column / 64] |= uint64_t{1} << (column % 64);
                        if (columnCount != nullptr) ++columnCount[column];
                        edgeSetsSeen |= 1u << (rowEdges | ColumnEdges(column));
                    }
                }
                cellCount_[cell] += inCell;
                cellNonFinite_[cell] += nonFiniteInCell;
                inRow += inCell;
            }
            edgeSetsSeen_ = uint16_t(edgeSetsSeen);
            EndRow(row, inRow);
        }
    }

    uint64_t Count() const { return count_; }

    // What a NaN or an infinity where a number was expected most often means.
    static constexpr const char* READ_OF_WHAT_WAS_NEVER_WRITTEN =
        "often a read outside the data or of memory never written";

    // A bounded number of lines, each ending in a newline, whatever the matrix's size: the rows
    // and the columns that hold mismatches, the edges they keep to, the non-finite ones with
    // their likely cause, and the map. Empty when nothing differs.
    std::string Describe(const char* nonFiniteCause = READ_OF_WHAT_WAS_NEVER_WRITTEN) const;

private:
    static constexpr unsigned TOP = 1, BOTTOM = 2, LEFT = 4, RIGHT = 8;
    static constexpr uint64_t ELEMENTS_PER_PART = uint64_t{1} << 18;

    // Records rows [firstRow, firstRow + rowCount) of a height x width matrix.
    MismatchLayout(uint64_t height, uint64_t width, uint64_t firstRow, uint64_t rowCount);
    static uint64_t CeilDivide(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

    static void SetBit(std::vector<uint64_t>& bits, uint64_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }
    // The edge bands an element lies in. A side with no interior (four rows, say) puts
    // everything near its edges, which says nothing; its bands are left out.
    unsigned RowEdges(uint64_t row) const {
        if (height_ <= 2 * EDGE_BAND) return 0;
        return (row < EDGE_BAND ? TOP : 0) | (row >= height_ - EDGE_BAND ? BOTTOM : 0);
    }
    unsigned ColumnEdges(uint64_t column) const {
        if (width_ <= 2 * EDGE_BAND) return 0;
        return (column < EDGE_BAND ? LEFT : 0) | (column >= width_ - EDGE_BAND ? RIGHT : 0);
    }
    // The edge sets of a row's elements in columns [begin, end): those of its two ends and, if
    // it reaches past the bands, of the interior.
    unsigned EdgeSetsOfColumns(unsigned rowEdges, uint64_t begin, uint64_t end) const {
        unsigned sets = 1u << (rowEdges | ColumnEdges(begin)) | 1u << (rowEdges | ColumnEdges(end - 1));
        if (width_ > 2 * EDGE_BAND && std::max(begin, EDGE_BAND) < std::min(end, width_ - EDGE_BAND))
            sets |= 1u << rowEdges;
        return sets;
    }
    static void SetBits(uint64_t* bits, uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) bits[i / 64] |= uint64_t{1} << (i % 64);
    }
    void EndRow(uint64_t row, uint64_t mismatches);
    std::string DescribeAxis(const char* name, const char* one, const std::vector<uint64_t>& hit,
                             const std::vector<uint64_t>& mostlyHit, uint64_t size) const;
    std::string DescribeEdges() const;
    std::string DescribeMap() const;
    char CellMark(uint64_t mapRow, uint64_t mapColumn) const;

    uint64_t height_, width_;
    uint64_t firstRow_, rowCount_;  // the rows this layout records: all, or a part's
    uint64_t rowsPerPart_;
    uint64_t cellHeight_, cellWidth_;  // elements a character stands for
    uint64_t mapHeight_, mapWidth_;    // characters
    // A bit for each row (from firstRow_) or column holding a mismatch, and for each row in
    // which half or more of the elements differ: a grid of lines every tile leaves every row
    // holding one, but only its lines mostly wrong.
    std::vector<uint64_t> rowsHit_, columnsHit_, rowsMostlyHit_;
    std::vector<uint32_t> columnCount_;  // mismatches in each column, when there are rows to count
    std::vector<uint64_t> cellCount_, cellNonFinite_;
    uint16_t edgeSetsSeen_ = 0;  // bit s: a mismatch lay in exactly the edge bands of set s
    uint64_t count_ = 0;
};
