// Hostile inputs through the built program: each one gives a correct run or its one-line
// message and exit status 1, never a crash, a verdict on bad data or a lost file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/file_mode_fixture.h"

namespace {

// Each table row puts one faulty or unusual file, folder or gap in place of one of the program's
// three inputs, leaving the other two as the fixture has them. The program then runs once in that
// folder, and its whole standard output and its exit status are compared with the row. The folder
// is checked as well: the output file must exist exactly when the run is to succeed, and no dot
// file may remain. A last test, outside the table, starts with an output file already there and
// checks that a failed run keeps its text.
enum class Input { Parameters, Mask, Image };

// Only the last form changes the argument itself; the others pass the usual name and change what
// lies there.
enum class Form {
    Text,       // a file holding `text`
    Folder,     // a folder in the file's place
    Missing,    // nothing at the path
    EmptyPath,  // "" as the argument
};

// `text` is read for Form::Text alone, so rows of the other forms leave it empty.
struct Hostile {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    Input input;
    Form form;
    std::string text;
    std::string output;  // standard output, exactly
    // Also decides whether out.txt must exist: 0 means that it must, any other value that it must
    // not.
    int exitStatus;
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the
// record's bytes.
void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.name; }

std::string RandomBytes() {
    // The fixed seed yields the same 4096 bytes in every run, so a failure can be repeated and the
    // three random rows share one text.
    std::mt19937 random(7);
    std::string bytes(4096, '\0');
    // The cast keeps eight bits of each 32-bit draw, so zero bytes and bytes above 127 can turn up
    // too.
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// count values (25 for the mask, 21 for the image) with the one at `at` replaced.
std::string Values(int count, int at, const std::string& value) {
    std::string text;
    // The filler repeats 1 2 3, and each value is followed by a space. Values(5, 3, "x") gives "1
    // 2 3 x 2 ", while an `at` of -1 matches no k and replaces nothing.
    for (int k = 0; k < count; ++k) text += (k == at ? value : std::to_string(k % 3 + 1)) + " ";
    return text;
}

// 100002 characters that spell plain zero, so in the mask the token's length is at fault and not
// its size as a number.
const std::string LONG_TOKEN = "0." + std::string(100000, '0');

// WithParamInterface adds just the parameter, which lets a fixture that is already a test class
// take a table.
class HostileInput : public FileMode, public testing::WithParamInterface<Hostile> {
protected:
    // The argument for one input, after laying it out in the folder as the case says.
    std::string Lay(const Hostile& c, const std::string& name) {
        const std::string path = folder_ / name;
        // Clears the fixture's own file first: Form::Missing needs the gap, and create_directory
        // would not replace a file. For the empty path the usual file goes as well, so the program
        // cannot succeed by falling back on it.
        std::filesystem::remove(path);
        switch (c.form) {
            case Form::Text: folder_.Write(name, c.text); return name;
            case Form::Folder: std::filesystem::create_directory(path); return name;
            case Form::Missing: return name;
            case Form::EmptyPath: return "";
        }
        // Each of the four forms returns inside the switch; this line gives the function a return
        // on the path after it.
        return name;
    }
};

TEST_P(HostileInput, GivesACorrectRunOrItsMessage) {
    const Hostile& c = GetParam();
    std::vector<std::string> arguments{"params.txt", "mask.txt", "image.txt", "out.txt"};
    const char* const names[] = {"params.txt", "mask.txt", "image.txt"};
    // The enumerator's value indexes both arrays: Image is 2, which picks "image.txt" in each.
    // Reordering Input without the arrays would lay the wrong file.
    const auto slot = static_cast<std::size_t>(c.input);
    arguments[slot] = Lay(c, names[slot]);

    const ProgramResult run = Run(arguments);

    // EXPECT rather than ASSERT, so that one run reports wrong output, a wrong status and a wrong
    // folder together.
    EXPECT_EQ(run.standardOutput, c.output);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    const bool completed = c.exitStatus == 0;
    EXPECT_EQ(std::filesystem::exists(folder_ / "out.txt"), completed) << "output file written or missing";
    // Checked after successful and failed runs alike.
    for (const std::string& entry : folder_.Entries()) EXPECT_NE(entry.front(), '.') << "left behind: " << entry;
}

// "4294967299" is 2^32 + 3, which cut to 32 bits would pass as the valid 3. 32768 x 32768 is 2^30,
// which fits in 32 bits and is still refused as a size. 1e39 is above the largest float and 1e-50
// below the smallest, so both are refused, though a written inf is taken. The byte order mark
// stands in a literal of its own because "\xBF3" would be read as one longer escape, and texts
// with a NUL give their length because a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileInput,
    testing::Values(
        // The parameter file.
        Hostile{"ParamsEmpty", Input::Parameters, Form::Text, "", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsFolder", Input::Parameters, Form::Folder, "", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsRandomBytes", Input::Parameters, Form::Text, RandomBytes(), PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsNulBytes", Input::Parameters, Form::Text, std::string("3\0 7", 4), PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsByteOrderMark", Input::Parameters, Form::Text,
                "\xEF\xBB\xBF"
                "3 7\n",
                PASSED, 0},
        Hostile{"ParamsCrLf", Input::Parameters, Form::Text, "3\r\n7\r\n", PASSED, 0},
        Hostile{"ParamsCrOnlyWithComments", Input::Parameters, Form::Text, "# rows\r3\r# columns\r7\r", PASSED, 0},
        Hostile{"ParamsNoFinalNewline", Input::Parameters, Form::Text, "3 7", PASSED, 0},
        Hostile{"ParamsLongToken", Input::Parameters, Form::Text, "3 " + LONG_TOKEN, PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsBeyond32Bits", Input::Parameters, Form::Text, "4294967299 7", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsFloat", Input::Parameters, Form::Text, "3 1e39", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsHexadecimal", Input::Parameters, Form::Text, "0x3 7", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsPlusSigns", Input::Parameters, Form::Text, "+3 +7", PASSED, 0},
        // -0 is 0 rows: then the image file's 21 values are too many.
        Hostile{"ParamsMinusZero", Input::Parameters, Form::Text, "-0 7", IMAGE_FILE_ERROR, 1},
        Hostile{"ParamsNan", Input::Parameters, Form::Text, "nan 7", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsInf", Input::Parameters, Form::Text, "3 inf", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsNegativeWidth", Input::Parameters, Form::Text, "3 -7", IMAGE_SIZE_ERROR, 1},
        Hostile{"ParamsNegativeHeight", Input::Parameters, Form::Text, "-3 7", IMAGE_SIZE_ERROR, 1},
        Hostile{"ParamsTooManyElements", Input::Parameters, Form::Text, "32768 32768\n", IMAGE_SIZE_ERROR, 1},
        // 65536 x 65536 is 0 in 32 bits.
        Hostile{"ParamsProductBeyond32Bits", Input::Parameters, Form::Text, "65536 65536\n", IMAGE_SIZE_ERROR, 1},
        Hostile{"ParamsOneValue", Input::Parameters, Form::Text, "3\n", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsThreeValues", Input::Parameters, Form::Text, "3 7 1\n", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsMalformed", Input::Parameters, Form::Text, "3 seven\n", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsFraction", Input::Parameters, Form::Text, "3 7.0\n", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsEmptyPath", Input::Parameters, Form::EmptyPath, "", PARAMETER_FILE_ERROR, 1},
        Hostile{"ParamsMissing", Input::Parameters, Form::Missing, "", PARAMETER_FILE_ERROR, 1},
        // The mask file.
        Hostile{"MaskEmpty", Input::Mask, Form::Text, "", MASK_FILE_ERROR, 1},
        Hostile{"MaskFolder", Input::Mask, Form::Folder, "", MASK_FILE_ERROR, 1},
        Hostile{"MaskRandomBytes", Input::Mask, Form::Text, RandomBytes(), MASK_FILE_ERROR, 1},
        Hostile{"MaskNulByte", Input::Mask, Form::Text, Values(25, 3, std::string("1\0", 2)), MASK_FILE_ERROR, 1},
        Hostile{"MaskByteOrderMark", Input::Mask, Form::Text, "\xEF\xBB\xBF" + Values(25, -1, ""), PASSED, 0},
        Hostile{"MaskLongToken", Input::Mask, Form::Text, Values(25, 4, LONG_TOKEN), MASK_FILE_ERROR, 1},
        Hostile{"MaskBeyondSinglePrecision", Input::Mask, Form::Text, Values(25, 4, "1e39"), MASK_FILE_ERROR, 1},
        Hostile{"MaskHexadecimal", Input::Mask, Form::Text, Values(25, 4, "0x1p1"), MASK_FILE_ERROR, 1},
        Hostile{"MaskPlusAndMinusZero", Input::Mask, Form::Text, Values(25, 4, "+1.5").replace(0, 1, "-0"), PASSED, 0},
        Hostile{"MaskNan", Input::Mask, Form::Text, Values(25, 12, "nan"), PASSED, 0},
        Hostile{"MaskInf", Input::Mask, Form::Text, Values(25, 7, "-inf"), PASSED, 0},
        Hostile{"MaskTwentyFour", Input::Mask, Form::Text, Values(24, -1, ""), MASK_FILE_ERROR, 1},
        Hostile{"MaskTwentySix", Input::Mask, Form::Text, Values(26, -1, ""), MASK_FILE_ERROR, 1},
        Hostile{"MaskMalformed", Input::Mask, Form::Text, Values(25, 12, "x"), MASK_FILE_ERROR, 1},
        Hostile{"MaskEmptyPath", Input::Mask, Form::EmptyPath, "", MASK_FILE_ERROR, 1},
        Hostile{"MaskMissing", Input::Mask, Form::Missing, "", MASK_FILE_ERROR, 1},
        // The image file.
        Hostile{"ImageEmpty", Input::Image, Form::Text, "", IMAGE_FILE_ERROR, 1},
        Hostile{"ImageFolder", Input::Image, Form::Folder, "", IMAGE_FILE_ERROR, 1},
        Hostile{"ImageRandomBytes", Input::Image, Form::Text, RandomBytes(), IMAGE_FILE_ERROR, 1},
        Hostile{"ImageCrLfNoFinalNewline", Input::Image, Form::Text, "1\r\n2\r\n" + Values(19, -1, ""), PASSED, 0},
        Hostile{"ImageCrOnlyWithComments", Input::Image, Form::Text, "# image\r1\r2 # two\r" + Values(19, -1, ""),
                PASSED, 0},
        Hostile{"ImageIntegerBeyond32Bits", Input::Image, Form::Text, Values(21, 0, "4294967296"), PASSED, 0},
        Hostile{"ImageUnderflow", Input::Image, Form::Text, Values(21, 5, "1e-50"), IMAGE_FILE_ERROR, 1},
        Hostile{"ImageInf", Input::Image, Form::Text, Values(21, 10, "inf"), PASSED, 0},
        Hostile{"ImageNan", Input::Image, Form::Text, Values(21, 10, "nan"), PASSED, 0},
        Hostile{"ImageTwenty", Input::Image, Form::Text, Values(20, -1, ""), IMAGE_FILE_ERROR, 1},
        Hostile{"ImageTwentyTwo", Input::Image, Form::Text, Values(22, -1, ""), IMAGE_FILE_ERROR, 1},
        Hostile{"ImageEmptyPath", Input::Image, Form::EmptyPath, "", IMAGE_FILE_ERROR, 1},
        Hostile{"ImageMissing", Input::Image, Form::Missing, "", IMAGE_FILE_ERROR, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileMode, FailedInputLeavesAnExistingOutputUntouched) {
    folder_.Write("out.txt", "old\n");
    // Three values, where the fixture's parameters call for 21, so the run fails on its image.
    folder_.Write("image.txt", "1 2 3");

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "out.txt"});

    EXPECT_EQ(run.standardOutput, IMAGE_FILE_ERROR);
    // The text is compared, not just the file's presence: a run that opened its output before
    // checking its inputs would leave it empty.
    EXPECT_EQ(ReadText(folder_ / "out.txt"), "old\n");
}

}  // namespace
