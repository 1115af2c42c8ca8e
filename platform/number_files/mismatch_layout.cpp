// Where a result's mismatches lie: what the one pass records, and its description.
#include "platform/number_files/mismatch_layout.h"

#include <algorithm>
#include <bit>

namespace {

// The sets of edge bands an element may lie in.
constexpr unsigned EDGE_SETS = 16;
constexpr const char* EDGE_NAMES[] = {"top", "bottom", "left", "right"};

// A list of runs shows this many in full; a longer one its first few and its last.
constexpr std::size_t SHOWN_RUNS = 6;
constexpr std::size_t SHOWN_BEFORE_ELLIPSIS = 4;
// A period is named once it has repeated: three runs of one length at one spacing.
constexpr uint64_t PERIODIC_RUNS = 3;
// Column labels over the map stand this many characters apart.
constexpr uint64_t LABEL_SPACING = 16;

constexpr char NO_MISMATCH = ' ', SOME = '.', HALF_OR_MORE = ':', ALL = '#', NON_FINITE_MARK = '!';

struct Run {
    uint64_t first, last;
};

uint64_t BitCount(const std::vector<uint64_t>& bits) {
    uint64_t count = 0;
    for (const uint64_t word : bits) count += uint64_t(std::popcount(word));
    return count;
}

// Calls visit(run) for each run of set bits, in order, a word at a time.
template <typename Visit>
void ForEachRun(const std::vector<uint64_t>& bits, Visit visit) {
    const uint64_t words = bits.size();
    uint64_t word = 0, mask = ~uint64_t{0};  // mask: the bits of this word still to look at
    while (word < words) {
        uint64_t set = bits[word] & mask;
        while (set == 0 && ++word < words) set = bits[word];
        if (set == 0) return;
        const uint64_t first = word * 64 + uint64_t(std::countr_zero(set));
        uint64_t clear = ~bits[word] & (~uint64_t{0} << (first % 64));
        while (clear == 0 && ++word < words) clear = ~bits[word];
        const uint64_t end = clear == 0 ? words * 64 : word * 64 + uint64_t(std::countr_zero(clear));
        visit(Run{first, end - 1});
        mask = end % 64 == 0 ? ~uint64_t{0} : ~uint64_t{0} << (end % 64);
        word = end / 64;
    }
}

std::string RunText(Run run) {
    return run.first == run.last ? std::to_string(run.first)
                                 : std::to_string(run.first) + "-" + std::to_string(run.last);
}

std::string Ordinal(uint64_t n) {
    const uint64_t lastTwo = n % 100;
    const char* suffix = lastTwo >= 11 && lastTwo <= 13 ? "th"
                         : n % 10 == 1                  ? "st"
                         : n % 10 == 2                  ? "nd"
                         : n % 10 == 3                  ? "rd"
                                                        : "th";
    return std::to_string(n) + suffix;
}

// "15, 31, 47, ..., 1007 (63 of 1024, in 63 runs), every 16th from 15".
std::string DescribeRuns(const std::vector<uint64_t>& bits, uint64_t size) {
    std::vector<Run> shown;
    Run first{}, last{};
    uint64_t runs = 0, marked = 0, period = 0;
    bool periodic = true;
    // The last run may be cut short by the edge (the last tile of an image 100 high holds 4 rows).
    ForEachRun(bits, [&](Run run) {
        if (runs == 0) first = run;
        if (runs == 1) period = run.first - first.first;
        const uint64_t length = run.last - run.first, firstLength = first.last - first.first;
        const bool cutByTheEdge = run.last + 1 == size && length < firstLength;
        if (runs > 0 && ((length != firstLength && !cutByTheEdge) || run.first - last.first != period))
            periodic = false;
        if (shown.size() < SHOWN_RUNS) shown.push_back(run);
        last = run;
        ++runs;
        marked += run.last - run.first + 1;
    });

    std::string text;
    const std::size_t listed = runs > SHOWN_RUNS ? SHOWN_BEFORE_ELLIPSIS : shown.size();
    for (std::size_t k = 0; k < listed; ++k) text += (k == 0 ? "" : ", ") + RunText(shown[k]);
    if (runs > SHOWN_RUNS) text += ", ..., " + RunText(last);
    text += marked == size ? " (all " + std::to_string(size)
                           : " (" + std::to_string(marked) + " of " + std::to_string(size);
    if (runs > SHOWN_RUNS) text += ", in " + std::to_string(runs) + " runs";
    text += ")";
    if (periodic && runs >= PERIODIC_RUNS) {
        text += ", every " + Ordinal(period) + " from " + std::to_string(first.first);
        if (first.last > first.first) text += ", " + std::to_string(first.last - first.first + 1) + " wide";
    }
    return text;
}

// "top", "top and left", "top, left and right".
std::string EdgeList(unsigned edges) {
    std::vector<const char*> names;
    for (unsigned e = 0; e < 4; ++e)
        if (edges & (1u << e)) names.push_back(EDGE_NAMES[e]);
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + std::string(names[k]);
    return text;
}

}  // namespace

MismatchLayout::MismatchLayout(uint64_t height, uint64_t width) : MismatchLayout(height, width, 0, height) {}

MismatchLayout::MismatchLayout(uint64_t height, uint64_t width, uint64_t firstRow, uint64_t rowCount)
    : height_(height),
      width_(width),
      firstRow_(firstRow),
      rowCount_(rowCount),
      rowsPerPart_(CeilDivide(std::max<uint64_t>(1, CeilDivide(ELEMENTS_PER_PART, std::max<uint64_t>(1, width))), 64) *
                   64),
      cellHeight_(std::max<uint64_t>(1, CeilDivide(height, MAP_HEIGHT))),
      cellWidth_(std::max<uint64_t>(1, CeilDivide(width, MAP_WIDTH))),
      mapHeight_(CeilDivide(height, cellHeight_)),
      mapWidth_(CeilDivide(width, cellWidth_)),
      rowsHit_(CeilDivide(rowCount, 64)),
      columnsHit_(CeilDivide(width, 64)),
      rowsMostlyHit_(CeilDivide(rowCount, 64)),
      columnCount_(height > 1 ? width : 0),
      cellCount_(mapHeight_ * mapWidth_),
      cellNonFinite_(mapHeight_ * mapWidth_) {}

MismatchLayout MismatchLayout::Part(uint64_t part) const {
    const uint64_t first = part * rowsPerPart_;
    return MismatchLayout(height_, width_, first, std::min(rowsPerPart_, height_ - first));
}

void MismatchLayout::Merge(const MismatchLayout& part) {
    count_ += part.count_;
    edgeSetsSeen_ |= part.edgeSetsSeen_;
    const uint64_t word = (part.firstRow_ - firstRow_) / 64;
    for (std::size_t k = 0; k < part.rowsHit_.size(); ++k) {
        rowsHit_[word + k] |= part.rowsHit_[k];
        rowsMostlyHit_[word + k] |= part.rowsMostlyHit_[k];
    }
    for (std::size_t k = 0; k < columnsHit_.size(); ++k) columnsHit_[k] |= part.columnsHit_[k];
    for (std::size_t k = 0; k < columnCount_.size(); ++k) columnCount_[k] += part.columnCount_[k];
    for (std::size_t k = 0; k < cellCount_.size(); ++k) {
        cellCount_[k] += part.cellCount_[k];
        cellNonFinite_[k] += part.cellNonFinite_[k];
    }
}

void MismatchLayout::EndRow(uint64_t row, uint64_t mismatches) {
    if (mismatches == 0) return;
    count_ += mismatches;
    SetBit(rowsHit_, row - firstRow_);
    if (2 * mismatches >= width_) SetBit(rowsMostlyHit_, row - firstRow_);
}

// "rows 18-19 (2 of 20)"; where every row holds a mismatch, also the rows mostly wrong, unless
// that is none of them or all.
std::string MismatchLayout::DescribeAxis(const char* name, const char* one, const std::vector<uint64_t>& hit,
                                         const std::vector<uint64_t>& mostlyHit, uint64_t size) const {
    std::string text = std::string(name) + " " + DescribeRuns(hit, size);
    const uint64_t mostly = BitCount(mostlyHit);
    if (BitCount(hit) == size && mostly > 0 && mostly < size)
        text += "; half or more of a " + std::string(one) + " differ in " + DescribeRuns(mostlyHit, size);
    return text + "\n";
}

std::string MismatchLayout::Describe(const char* nonFiniteCause) const {
    if (count_ == 0) return "";
    std::vector<uint64_t> columnsMostlyHit = columnsHit_;
    if (!columnCount_.empty()) {
        std::fill(columnsMostlyHit.begin(), columnsMostlyHit.end(), 0);
        for (uint64_t c = 0; c < width_; ++c)
            if (2 * uint64_t(columnCount_[c]) >= height_) SetBit(columnsMostlyHit, c);
    }
    std::string text = DescribeAxis("rows", "row", rowsHit_, rowsMostlyHit_, height_) +
                       DescribeAxis("columns", "column", columnsHit_, columnsMostlyHit, width_);
    text += DescribeEdges();
    uint64_t nonFinite = 0;
    for (const uint64_t inCell : cellNonFinite_) nonFinite += inCell;
    if (nonFinite > 0)
        text += "non-finite where a finite value was expected: " + std::to_string(nonFinite) + " ('" + NON_FINITE_MARK +
                "' on the map), " + nonFiniteCause + "\n";
    return text + DescribeMap();
}

// The fewest edges whose bands hold every mismatch; where several sets are equally few (a
// mismatch in a corner only), all their edges.
std::string MismatchLayout::DescribeEdges() const {
    if (edgeSetsSeen_ & 1u) return "";  // one lies in the interior
    unsigned named = 0;
    int fewest = 5;
    for (unsigned candidate = 1; candidate < EDGE_SETS; ++candidate) {
        bool holdsAll = true;
        for (unsigned seen = 1; seen < EDGE_SETS; ++seen)
            if ((edgeSetsSeen_ & (1u << seen)) && !(seen & candidate)) holdsAll = false;
        if (!holdsAll) continue;
        const int size = std::popcount(candidate);
        if (size < fewest) {
            fewest = size;
            named = 0;
        }
        if (size == fewest) named |= candidate;
    }
    if (named == 0) return "";
    return "all within " + std::to_string(EDGE_BAND) + " elements of the " + EdgeList(named) +
           (std::popcount(named) == 1 ? " edge\n" : " edges\n");
}

char MismatchLayout::CellMark(uint64_t mapRow, uint64_t mapColumn) const {
    const uint64_t cell = mapRow * mapWidth_ + mapColumn;
    if (cellNonFinite_[cell] > 0) return NON_FINITE_MARK;
    const uint64_t differ = cellCount_[cell];
    if (differ == 0) return NO_MISMATCH;
    const uint64_t rows = std::min(cellHeight_, height_ - mapRow * cellHeight_);
    const uint64_t columns = std::min(cellWidth_, width_ - mapColumn * cellWidth_);
    const uint64_t elements = rows * columns;
    return differ == elements ? ALL : 2 * differ >= elements ? HALF_OR_MORE : SOME;
}

// The map framed by the image's edges: each line labelled with its rows, the columns over the
// top edge at a label every LABEL_SPACING characters and at the right edge.
std::string MismatchLayout::DescribeMap() const {
    const auto rowLabel = [&](uint64_t mapRow) {
        const uint64_t first = mapRow * cellHeight_, last = std::min(first + cellHeight_, height_) - 1;
        return RunText(Run{first, last});
    };
    std::size_t labelWidth = 0;
    for (uint64_t r = 0; r < mapHeight_; ++r) labelWidth = std::max(labelWidth, rowLabel(r).size());
    const std::string margin(labelWidth + 1, ' ');

    std::string text =
        "map of " + std::to_string(height_) + " x " + std::to_string(width_) + " elements, a character for " +
        (cellHeight_ * cellWidth_ == 1 ? std::string("each")
                                       : std::to_string(cellHeight_) + " x " + std::to_string(cellWidth_)) +
        ": '" + NO_MISMATCH + "' none differ, '" + SOME + "' under half, '" + HALF_OR_MORE + "' half or more, '" + ALL +
        "' all, '" + NON_FINITE_MARK + "' NaN or infinity\n";

    // Column labels: the last column's ends over the right edge; the others, each over its
    // character, where they leave a space before the next.
    std::string columns(mapWidth_, ' ');
    const std::string lastLabel = std::to_string(width_ - 1);
    const std::size_t lastStart = mapWidth_ > lastLabel.size() ? mapWidth_ - lastLabel.size() : 0;
    for (uint64_t at = 0; at < mapWidth_; at += LABEL_SPACING) {
        const std::string label = std::to_string(at * cellWidth_);
        if (at + label.size() < lastStart) columns.replace(at, label.size(), label);
    }
    columns.replace(lastStart, std::string::npos, lastLabel);
    text += margin + " " + columns + "\n";

    const std::string frame = margin + "+" + std::string(mapWidth_, '-') + "+\n";
    text += frame;
    for (uint64_t r = 0; r < mapHeight_; ++r) {
        const std::string label = rowLabel(r);
        std::string line = std::string(labelWidth - label.size(), ' ') + label + " |";
        for (uint64_t c = 0; c < mapWidth_; ++c) line += CellMark(r, c);
        text += line + "|\n";
    }
    return text + frame;
}
