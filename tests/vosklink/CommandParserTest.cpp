// The command-definition file: valid commands, faulty entries skipped
// among good ones, files that are not command files, and the lookup.

#include "AccessoryEngine.h"
#include "VoskTestSupport.h"
#include "commandParser.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace VoskLink;
using PT = ParamType;
namespace fs = std::filesystem;

namespace {

// Reads a fixture file whole as bytes. A missing file gives an empty buffer, because the failed
// stream yields an empty iterator range.
Bytes fixture(const std::string& name)
{
    std::ifstream in(std::string(VOSK_TEST_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Copies the characters into Bytes without a terminating zero.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Points HOME and XDG_CONFIG_HOME at a scratch folder for one test.
class ScratchHome {
public:
    ScratchHome()
    {
        // The folder name includes the process id, and anything left there by an earlier run is
        // removed first.
        root_ = fs::temp_directory_path() / ("vosk-home-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        // The old values are saved before setenv so the destructor can restore them. A variable
        // that was unset stays nullopt and is unset again afterwards.
        save("HOME", oldHome_);
        save("XDG_CONFIG_HOME", oldConfig_);
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    ~ScratchHome()
    {
        restore("HOME", oldHome_);
        restore("XDG_CONFIG_HOME", oldConfig_);
        fs::remove_all(root_);
    }
    void write(const fs::path& rel, const std::string& content) const
    {
        fs::create_directories((root_ / rel).parent_path());
        // The temporary ofstream is flushed and closed at the end of the statement, so the file is
        // complete before the next lookup reads it.
        std::ofstream(root_ / rel) << content;
    }
    const fs::path& root() const { return root_; }

private:
    static void save(const char* name, std::optional<std::string>& slot)
    {
        // The slot stays empty when the variable is not set.
        if (const char* v = std::getenv(name))
            slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot)
    {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }
    fs::path root_;
    std::optional<std::string> oldHome_;
    std::optional<std::string> oldConfig_;
};

} // namespace

class VoskCommandFile : public VoskTest::VoskFixture {
protected:
    void SetUp() override
    {
        VoskFixture::SetUp();
        // Debug is on, so the parser's messages reach the console text that the tests search.
        settings->debug = true;
        eng = std::make_unique<AccessoryEngine>(settings);
    }
    // Returns null both when AppBank does not exist and when the name is not in it.
    GenericCommands::CommandFormatPtr app(const std::string& name)
    {
        auto bank = eng->bank("AppBank");
        return bank ? bank->commands->find(name) : nullptr;
    }
    std::unique_ptr<AccessoryEngine> eng;
};

TEST_F(VoskCommandFile, ValidCommandsAreDefinedInTheApplicationBank)
{
    // No file name is given, only bytes, and the fixture defines four commands.
    ASSERT_TRUE(readCommands(*eng, std::nullopt, fixture("commands_valid.json")));
    EXPECT_EQ(eng->supportedCommands("AppBank").size(), 4u);

    auto side = app("SideTone");
    ASSERT_TRUE(side);
    EXPECT_EQ(side->group, 1);
    EXPECT_EQ(side->id, 5);
    EXPECT_EQ(side->moduleId, 0x40);
    EXPECT_EQ(side->cmdType, CommandType::Direct);
    EXPECT_EQ(side->setFormat->inputFormat, std::vector<PT>{PT::UInt32});
    EXPECT_EQ(side->getFormat->outputNames, std::vector<std::string>{"SideTone"});

    // "ff": group 0, id 255; UInt8 and UInt16 stand for Byte and Byte2; a
    // missing get format comes as three empty lists.
    auto gain = app("GrEqSetGain");
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->group, 0);
    EXPECT_EQ(gain->id, 255);
    EXPECT_EQ(gain->setFormat->inputFormat, (std::vector<PT>{PT::Byte, PT::Byte, PT::Int32}));
    EXPECT_EQ(gain->setFormat->outputFormat, (std::vector<PT>{PT::Byte, PT::Byte2, PT::Int32}));
    // The input is 1+1+4 = 6 and the outputs are 1+2+4 = 7. The size takes the larger 7, giving a
    // 16+7 byte template.
    EXPECT_EQ(gain->setFormat->size, 7u);
    ASSERT_TRUE(gain->getFormat);
    EXPECT_TRUE(gain->getFormat->outputFormat.empty());
    EXPECT_EQ(gain->command.size(), 16u + 7u);

    // Only a notify format: it becomes the get format, the set format is empty.
    auto battery = app("BatteryLevel");
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->getFormat->outputNames, (std::vector<std::string>{"Level", "Charging"}));
    // Two outputs totalling 5 bytes.
    EXPECT_EQ(battery->getFormat->size, 5u);
    ASSERT_TRUE(battery->setFormat);
    EXPECT_TRUE(battery->setFormat->outputFormat.empty());

    EXPECT_EQ(app("FirmwareRevision")->getFormat->size, 64u);
    // Each added command is logged as name:group:id.
    EXPECT_NE(consoleText().find("JSON Parser: command SideTone:1:5 - added"), std::string::npos);
    EXPECT_NE(consoleText().find("JSON Parser: command GrEqSetGain:0:255 - added"), std::string::npos);
}

TEST_F(VoskCommandFile, MalformedEntriesAreSkippedWithTheirMessage)
{
    // Only Good survives. Each rejected entry prints its name with a reason, and parsing goes on
    // to the next entry.
    ASSERT_TRUE(readCommands(*eng, std::string("malformed"), fixture("commands_malformed.json")));
    EXPECT_EQ(eng->supportedCommands("AppBank"), std::vector<std::string>{"Good"});
    const std::string out = consoleText();
    EXPECT_NE(out.find("Prefixed: Invalid Id"), std::string::npos);
    EXPECT_NE(out.find("TooLarge: Invalid Id"), std::string::npos);
    EXPECT_NE(out.find("Output: Undefined Name/Type"), std::string::npos);
    EXPECT_NE(out.find("UnknownType: Error in getFormat parameter"), std::string::npos);
    EXPECT_NE(out.find("NoFormat: No format specified"), std::string::npos);
    // TooBig passes parsing, but its definition is then refused.
    EXPECT_NE(out.find("TooBig: Could not define command"), std::string::npos);
}

TEST_F(VoskCommandFile, AMissingFieldSkipsOnlyThatCommand)
{
    ASSERT_TRUE(readCommands(*eng, std::nullopt, fixture("commands_missing_field.json")));
    EXPECT_EQ(eng->supportedCommands("AppBank"), (std::vector<std::string>{"First", "Third"}));
    EXPECT_EQ(app("Third")->moduleId, 0x41);
    // Byte 12 of Third's template holds its payload size of 4.
    EXPECT_EQ(app("Third")->command[12], 4);
    const std::string out = consoleText();
    const std::string missing = "Command has missing arguments[CmdName/buffered/id]";
    // Once for "Second", once for the element that is not an object.
    const auto first = out.find(missing);
    ASSERT_NE(first, std::string::npos);
    // Searching again after the first hit proves the message appears twice.
    EXPECT_NE(out.find(missing, first + 1), std::string::npos);
}

TEST_F(VoskCommandFile, DocumentsThatAreNotCommandFilesAreRejected)
{
    // The error names the given file name. With no name, as in the next call, it names nil
    // instead.
    EXPECT_FALSE(readCommands(*eng, std::string("notes.txt"), fixture("commands_not_json.txt")));
    EXPECT_NE(consoleText().find("Error reading notes.txt"), std::string::npos);
    // Truncated JSON counts as a read error.
    EXPECT_FALSE(readCommands(*eng, std::nullopt, text("{\"ALL_COMMANDS\": ")));
    EXPECT_NE(consoleText().find("Error reading nil"), std::string::npos);

    // None of these has the required shape: the top level is not an object, ALL_COMMANDS is
    // missing or of the wrong type, COMMAND_LIST is not a list, or the ModuleId text is refused.
    for (const char* doc : {"[1, 2]", "\"fragment\"", "{}", "{\"ALL_COMMANDS\": []}",
                            "{\"ALL_COMMANDS\": {\"COMMAND_LIST\": {}}}",
                            "{\"ModuleId\": \"1FF\", \"ALL_COMMANDS\": {\"COMMAND_LIST\": []}}",
                            "{\"ModuleId\": \"zz\", \"ALL_COMMANDS\": {\"COMMAND_LIST\": []}}"})
        EXPECT_FALSE(readCommands(*eng, std::nullopt, text(doc))) << doc;
    // No rejected document creates the application bank.
    EXPECT_FALSE(eng->bank("AppBank"));

    // A module id that is not a text is the default; an empty list is fine.
    EXPECT_TRUE(readCommands(*eng, std::nullopt,
                             text("{\"ModuleId\": 65, \"ALL_COMMANDS\": {\"COMMAND_LIST\": []}}")));
}

TEST_F(VoskCommandFile, GivenBytesWinAndFilesAreLookedUpInDocuments)
{
    ScratchHome home;
    // With an empty scratch home, no default file exists anywhere.
    EXPECT_FALSE(getFileData(std::nullopt, std::nullopt)); // nothing anywhere
    EXPECT_FALSE(readCommands(*eng, std::nullopt, std::nullopt));

    const std::string doc = "{\"ALL_COMMANDS\": {\"COMMAND_LIST\": []}}";
    home.write("Documents/commands.json", doc);
    // Without a name or bytes, commands.json in the Documents folder is used.
    EXPECT_EQ(getFileData(std::nullopt, std::nullopt), text(doc));
    // Given bytes are returned even when a file exists.
    EXPECT_EQ(getFileData(std::nullopt, text("given")), text("given"));
    // A different name is not found where only commands.json exists.
    EXPECT_FALSE(getFileData(std::string("other.json"), std::nullopt));

    // user-dirs.dirs names another Documents folder.
    home.write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // Once user-dirs.dirs points Documents elsewhere, the old Documents/commands.json is no longer
    // found.
    EXPECT_FALSE(getFileData(std::nullopt, std::nullopt));
    home.write("Dokumente/other.json", doc);
    EXPECT_EQ(getFileData(std::string("other.json"), std::nullopt), text(doc));

    // commandFileFolders lists the search folders with the user's documents folder last, each
    // ending in a slash.
    const auto folders = commandFileFolders();
    ASSERT_GE(folders.size(), 3u);
    EXPECT_NE(folders[0].find("/resources/"), std::string::npos);
    EXPECT_NE(folders[1].find("/../share/quarnel/"), std::string::npos);
    EXPECT_EQ(folders.back(), (home.root() / "Dokumente").string() + "/");
}
