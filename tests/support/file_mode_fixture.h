// A test folder holding a valid file-mode run: a 3 x 7 image and a mask of small values.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/device_available.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

// What the program prints on standard output, line by line.
inline const std::string PASSED = "Test PASSED\n";
inline const std::string FAILED = "Test FAILED\n";
inline const std::string PARAMETER_FILE_ERROR = "Error reading parameter file\n";
inline const std::string IMAGE_SIZE_ERROR = "Invalid image size in parameter file\n";
inline const std::string MASK_FILE_ERROR = "Error reading mask file\n";
inline const std::string IMAGE_FILE_ERROR = "Error reading image file\n";
inline const std::string OUT_OF_HOST_MEMORY = "Out of host memory\n";
inline const std::string OUTPUT_FILE_ERROR = "Error writing output file\n";

// The values of an output file, one per line, read apart from the code under test.
inline std::vector<float> ReadOutputValues(const std::string& path) {
    std::vector<float> values;
    std::istringstream lines(ReadText(path));
    for (std::string line; std::getline(lines, line);) values.push_back(std::strtof(line.c_str(), nullptr));
    return values;
}

class FileMode : public testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DEVICE();
        folder_.Write("params.txt", "# image size\n3   # rows\n7   # columns\n");
        folder_.Write("mask.txt", MaskText());
        folder_.Write("image.txt", ImageText());
    }

    static std::string MaskText() {
        std::string mask;
        for (int k = 0; k < 25; ++k) mask += std::to_string(k % 5 - 2) + (k % 5 == 4 ? "\n" : " ");
        return mask;
    }

    static std::string ImageText() {
        std::string image;
        for (int k = 0; k < 21; ++k) image += std::to_string(k % 4) + ".5 ";
        return image + "\n";
    }

    ProgramResult Run(const std::vector<std::string>& arguments, ProgramLimits limits = {}) {
        return RunOstrel(arguments, folder_.Path(), limits);
    }

    TempFolder folder_;
};
