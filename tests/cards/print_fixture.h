/*
 * Gives print tests a fixture, built on the settings fixture, that sends every print job to a
 * recording script and reads back what it kept. SetUp creates the tmp and jobs folders and holds a
 * TMPDIR setting of tmp until TearDown resets it. It then writes the print command line and the
 * printer name under the printing registry key. The helpers read the numbered job-N.args and
 * job-N.pdf files and pull text out of a PDF with pdftotext. They also list what is left in tmp,
 * queue an answer for the print dialog, and filter the headless UI record by kind.
 */
#pragma once
// Printing against a recorder: the print command is tools/peers/
// print_recorder.py, which keeps each job's arguments and PDF in "jobs"; the
// temporary folder is the test's "tmp", so a spool file left behind shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/registry.h"
#include "platform/printing/printing.h"
#include "platform/window/headless.h"
#include "tests/settings/settings_fixture.h"
#include "tests/support/testsupport.h"

namespace printtest {

using namespace tekra;

// The printer every test starts with; a test that needs another name calls SetPrinting again after
// SetUp.
constexpr const char kPrinter[] = "FrontDesk";

class PrintTest : public settingstest::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        std::filesystem::create_directories(PathOf("tmp"));
        std::filesystem::create_directories(PathOf("jobs"));
        // Set before the print command is written, so a spool file the print code creates lands in
        // tmp, where TempFiles can see it.
        tmp_.emplace("TMPDIR", PathOf("tmp"));
        // The recorder needs no site packages (-S): a job's start costs less.
        SetPrinting("Command", std::string(TEKRA_PYTHON) + " -S \"" + testsupport::PeersFolder() +
                                   "/print_recorder.py\" \"" + PathOf("jobs") +
                                   "\" -d <printer> -n <copies> -o collate=true -t <title> <file>");
        SetPrinting("Printer", kPrinter);
    }
    void TearDown() override {
        // Released before the base fixture tears down, the reverse of the order SetUp used.
        tmp_.reset();
        SettingsTest::TearDown();
    }

    // Creates the key first so the value can also be written on a fresh registry; the size passed
    // counts the terminating null. An ASSERT in a void helper only returns from the helper, so the
    // caller keeps running after a failure.
    static void SetPrinting(const std::string& name, const std::string& value) {
        ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kPrintingKey),
                  platform::RegStatus::Ok);
        ASSERT_EQ(platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kPrintingKey, name,
                                        platform::REG_SZ, value.c_str(), value.size() + 1),
                  platform::RegStatus::Ok);
    }

    // Probes job-1.args, job-2.args and so on, stopping at the first number with no file, so only
    // a contiguous run from 1 is counted.
    int JobCount() const {
        int count = 0;
        while (std::filesystem::exists(PathOf("jobs/job-" + std::to_string(count + 1) + ".args")))
            ++count;
        return count;
    }
    // Splits the recorded args file at line ends, one argument per line, in command order.
    std::vector<std::string> JobArgs(int job) const {
        std::istringstream in(
            testsupport::ReadFileBytes(PathOf("jobs/job-" + std::to_string(job) + ".args")));
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args;
    }
    std::string JobPdf(int job) const { return PathOf("jobs/job-" + std::to_string(job) + ".pdf"); }
    // With boxes, -bbox takes the place of -layout and the output lists each word with its
    // coordinates, as WordTop in the receipt tests parses; the trailing "-" sends the text to
    // standard output.
    static std::string PdfText(const std::string& pdf, bool boxes = false) {
        std::vector<std::string> argv{"pdftotext", "-layout"};
        if (boxes) argv = {"pdftotext", "-bbox"};
        argv.push_back(pdf);
        argv.push_back("-");
        return testsupport::ProgramOutput(argv);
    }
    // What the temporary folder holds.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf("tmp")))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // The scripted user answers the print dialog.
    static void AnswerPrintDialog(bool print) {
        // Queues steps for the window captioned Print: Enter accepts it and Escape cancels it.
        // Callers run this before Print, so the steps are waiting when the dialog opens.
        platform::Script script;
        script.In("Print");
        if (print)
            script.Enter();
        else
            script.Escape();
        platform::Headless().Run(script);
    }
    // Scans the whole headless record, so entries from earlier steps of the same test are counted
    // too.
    std::vector<platform::RecordEntry> Entries(platform::RecordEntry::Kind kind) const {
        std::vector<platform::RecordEntry> found;
        for (const auto& entry : platform::Headless().Record())
            if (entry.kind == kind) found.push_back(entry);
        return found;
    }

  private:
    std::optional<recordstest::EnvValue> tmp_;
};

}  // namespace printtest
