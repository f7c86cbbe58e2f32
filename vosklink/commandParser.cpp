/*
 * Turns a JSON command-definition document into commands of the accessory engine. readCommands
 * gets the bytes (given bytes, else the first readable file in commandFileFolders), checks the
 * document's shape and module id, then hands each COMMAND_LIST element to readCommand. readCommand
 * loads the element's formats through loadFormat and typeNamed, splits its hex id into group and
 * command bytes, and calls addToCommand. A malformed element is reported with diagPrint and
 * skipped; only a missing or malformed document makes readCommands fail.
 */
#include "commandParser.h"

#include "AccessoryEngine.h"
#include "utils.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace VoskLink {

using json = nlohmann::json;

// Built once, on the first call. typeNamed returns the first match in this order; UInt8 and UInt16
// are extra names for Byte and Byte2.
const std::vector<std::pair<std::string, ParamType>>& types()
{
    static const std::vector<std::pair<std::string, ParamType>> t = {
        {"Bool", ParamType::Bool},     {"Byte", ParamType::Byte},       {"Byte2", ParamType::Byte2},
        {"Byte4", ParamType::Byte4},   {"UInt8", ParamType::Byte},      {"UInt16", ParamType::Byte2},
        {"UInt32", ParamType::UInt32}, {"Int32", ParamType::Int32},     {"Byte8", ParamType::Byte8},
        {"Byte16", ParamType::Byte16}, {"Byte32", ParamType::Byte32},   {"Byte64", ParamType::Byte64},
        {"Byte128", ParamType::Byte128}, {"Float", ParamType::Float},   {"String", ParamType::String},
        {"Double", ParamType::Double},
    };
    return t;
}

namespace {

// ok stays false unless every input and output entry parsed; the vectors may then hold only the
// entries before the bad one.
struct LoadedFormat {
    std::vector<ParamType> inputs;
    std::vector<std::pair<std::string, ParamType>> outputs;
    bool ok = false;
};

// Nullopt for a value that is not a string or for an unknown name; names compare case-sensitively,
// so "byte" matches nothing.
std::optional<ParamType> typeNamed(const json& v)
{
    if (!v.is_string())
        return std::nullopt;
    const auto& name = v.get_ref<const std::string&>();
    for (const auto& [n, t] : types())
        if (n == name)
            return t;
    return std::nullopt;
}

// An empty result means no home was found; callers then skip the folders built on it.
std::string homeDir()
{
    if (const char* h = std::getenv("HOME"); h && *h)
        return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

std::string executableDir()
{
    // readlink does not terminate the string, so the path is built from the returned length n.
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    // For "/opt/app/bin/tool" this yields "/opt/app/bin", with no trailing slash; a path without a
    // slash gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs, with $HOME expanded.
std::string documentsDir()
{
    const std::string home = homeDir();
    std::string config;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        config = x;
    else if (!home.empty())
        config = home + "/.config";
    if (!config.empty()) {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        // Only the first line with the key counts: a missing closing quote, a relative value or an
        // empty value all fall back to $HOME/Documents. For example,
        // XDG_DOCUMENTS_DIR="$HOME/Docs" gives home + "/Docs".
        while (std::getline(in, line)) {
            if (line.compare(0, key.size(), key) != 0)
                continue;
            std::string value = line.substr(key.size());
            const auto quote = value.find('"');
            if (quote == std::string::npos)
                break;
            value.resize(quote);
            if (value.compare(0, 5, "$HOME") == 0)
                value = home + value.substr(5);
            if (!value.empty() && value[0] == '/')
                return value;
            break;
        }
    }
    return home.empty() ? std::string() : home + "/Documents";
}

std::optional<Bytes> readFile(const std::string& path)
{
    // Nullopt when the file cannot be opened, its size cannot be told, or it is larger than
    // kMaxCommandFileSize. An empty file gives an empty vector, because the read is skipped for
    // size 0.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxCommandFileSize)
        return std::nullopt;
    in.seekg(0);
    Bytes data(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
        return std::nullopt;
    return data;
}

// Hexadecimal digits only (no prefix, sign or blanks), at most `max`.
std::optional<uint32_t> parseHex(const std::string& text, uint32_t max)
{
    if (text.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        // The bound is checked after every digit, and max fits in 32 bits, so the 64-bit value
        // cannot overflow. With max 0xFFFF, "1A2" gives 0x1A2, "00FF" gives 0xFF, and "10000"
        // fails at its fifth digit.
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > max)
            return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

LoadedFormat loadFormat(const json& format)
{
    LoadedFormat out;
    const auto in = format.find("input");
    const auto op = format.find("output");
    // Both keys must hold arrays; empty arrays are accepted and give an ok format with no
    // parameters.
    if (in == format.end() || op == format.end() || !in->is_array() || !op->is_array()) {
        diagPrint("Format does not have required input/output");
        return out;
    }
    for (const auto& e : *in) {
        std::optional<ParamType> t;
        if (e.is_object() && e.contains("Type"))
            t = typeNamed(e["Type"]);
        if (!t) {
            diagPrint("Input: Undefined Type");
            return out;
        }
        out.inputs.push_back(*t);
    }
    // Unlike inputs, each output needs a string Name as well as a known Type; the first bad entry
    // ends the load.
    for (const auto& e : *op) {
        std::optional<ParamType> t;
        const bool named = e.is_object() && e.contains("Name") && e["Name"].is_string();
        if (named && e.contains("Type"))
            t = typeNamed(e["Type"]);
        if (!t) {
            diagPrint("Output: Undefined Name/Type");
            return out;
        }
        out.outputs.emplace_back(e["Name"].get<std::string>(), *t);
    }
    out.ok = true;
    return out;
}

FormatTriple toTriple(const std::optional<LoadedFormat>& f)
{
    // An absent format gives a default FormatTriple. Otherwise the output pairs become parallel
    // vectors, so outputNames[i] belongs to outputTypes[i].
    FormatTriple t;
    if (!f)
        return t;
    t.inputs = f->inputs;
    for (const auto& [name, type] : f->outputs) {
        t.outputNames.push_back(name);
        t.outputTypes.push_back(type);
    }
    return t;
}

void readCommand(AccessoryEngine& eng, const json& element, uint8_t moduleId)
{
    static const json kEmpty = json::object();
    // A non-object element is treated as an empty object, so it fails the required-key check
    // below.
    const json& cmd = element.is_object() ? element : kEmpty;

    const auto nameIt = cmd.find("CmdName");
    const auto bufIt = cmd.find("buffered");
    const auto idIt = cmd.find("id");
    if (nameIt == cmd.end() || bufIt == cmd.end() || idIt == cmd.end() || !nameIt->is_string()
        || !bufIt->is_boolean() || !idIt->is_string()) {
        diagPrint("Command has missing arguments[CmdName/buffered/id]");
        return;
    }
    const std::string name = nameIt->get<std::string>();

    std::optional<LoadedFormat> setFormat;
    std::optional<LoadedFormat> getFormat;
    // A set or get format counts only when its key holds an object; any other value is ignored as
    // if absent. A present but invalid format rejects the whole command.
    if (auto f = cmd.find("setFormat"); f != cmd.end() && f->is_object()) {
        setFormat = loadFormat(*f);
        if (!setFormat->ok) {
            diagPrint(name + ": Error in setFormat parameter");
            return;
        }
    }
    if (auto f = cmd.find("getFormat"); f != cmd.end() && f->is_object()) {
        getFormat = loadFormat(*f);
        if (!getFormat->ok) {
            diagPrint(name + ": Error in getFormat parameter");
            return;
        }
    }
    // notifyFormat is read only when neither setFormat nor getFormat is given, and it fills the
    // get slot; otherwise it is ignored.
    if (!setFormat && !getFormat) {
        const auto f = cmd.find("notifyFormat");
        if (f == cmd.end() || !f->is_object()) {
            diagPrint(name + ": No format specified");
            return;
        }
        getFormat = loadFormat(*f);
        if (!getFormat->ok) {
            diagPrint(name + ": Error in notifyFormat parameter");
            return;
        }
    }

    // The id is at most four hex digits. It is checked after the formats, so "Invalid Id" appears
    // only for commands whose formats loaded.
    const auto id = parseHex(idIt->get<std::string>(), 0xFFFF);
    if (!id) {
        diagPrint(name + ": Invalid Id");
        return;
    }
    // For example, "0A13" gives 0x0A13, so group 10 and cmdId 19.
    const uint8_t group = static_cast<uint8_t>(*id / 256);
    const uint8_t cmdId = static_cast<uint8_t>(*id % 256);
    // A buffered value of true gives a Buffered command, false gives Direct. An empty setFormat or
    // getFormat is passed as an empty triple.
    const bool ok = eng.addToCommand("AppBank", name, group, cmdId, moduleId,
                                     bufIt->get<bool>() ? CommandType::Buffered : CommandType::Direct, false,
                                     toTriple(setFormat), toTriple(getFormat));
    if (ok)
        diagPrint("JSON Parser: command " + name + ":" + std::to_string(group) + ":" + std::to_string(cmdId)
                  + " - added");
    else
        diagPrint(name + ": Could not define command");
}

} // namespace

std::vector<std::string> commandFileFolders()
{
    // The order is the lookup priority: getFileData returns the first folder holding a readable
    // file. The executable folders are added only when /proc/self/exe resolves.
    std::vector<std::string> folders;
    const std::string exe = executableDir();
    if (!exe.empty()) {
        folders.push_back(exe + "/resources/");
        folders.push_back(exe + "/../share/quarnel/");
    }
    const std::string docs = documentsDir();
    if (!docs.empty())
        folders.push_back(docs + "/");
    return folders;
}

std::optional<Bytes> getFileData(const std::optional<std::string>& cmdFile, const std::optional<Bytes>& cmdData)
{
    // Given bytes are returned as they are, even when empty, and no file is read.
    if (cmdData)
        return cmdData;
    // An absent name means "commands.json"; an explicitly empty name means no file. The name is
    // appended to each folder as is.
    const std::string name = cmdFile ? *cmdFile : "commands.json";
    if (name.empty())
        return std::nullopt;
    for (const auto& folder : commandFileFolders())
        if (auto data = readFile(folder + name))
            return data;
    return std::nullopt;
}

bool readCommands(AccessoryEngine& eng, const std::optional<std::string>& cmdFile,
                  const std::optional<Bytes>& cmdData)
{
    const auto data = getFileData(cmdFile, cmdData);
    if (!data)
        return false;
    // "nil" labels messages when no file name was given, including when bytes were passed in.
    const std::string source = cmdFile ? *cmdFile : "nil";

    // Parsing with exceptions disabled turns bad JSON into a discarded value instead of throwing.
    const json doc = json::parse(data->begin(), data->end(), nullptr, false);
    if (doc.is_discarded()) {
        diagPrint("Error reading " + source);
        return false;
    }
    if (!doc.is_object()) {
        diagPrint("Error reading " + source + ": not a command file");
        return false;
    }

    // When ModuleId is absent or not a string, 0x40 is used. A ModuleId string that is not hex up
    // to 0xFF fails the whole document.
    uint8_t moduleId = 0x40;
    if (auto m = doc.find("ModuleId"); m != doc.end() && m->is_string()) {
        const auto parsed = parseHex(m->get<std::string>(), 0xFF);
        if (!parsed) {
            diagPrint("Error reading " + source + ": Invalid ModuleId");
            return false;
        }
        moduleId = static_cast<uint8_t>(*parsed);
    }

    const auto all = doc.find("ALL_COMMANDS");
    if (all == doc.end() || !all->is_object()) {
        diagPrint("Error reading " + source + ": missing ALL_COMMANDS");
        return false;
    }
    const auto list = all->find("COMMAND_LIST");
    if (list == all->end() || !list->is_array()) {
        diagPrint("Error reading " + source + ": missing COMMAND_LIST");
        return false;
    }
    // Elements are handled independently. A bad one does not stop the loop, and the result is true
    // even if no command was added.
    for (const auto& element : *list)
        readCommand(eng, element, moduleId);
    return true;
}

} // namespace VoskLink
