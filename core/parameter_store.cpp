#include "core/parameter_store.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/product.h"
#include "core/text.h"
#include "core/ui_port.h"
#include "platform/replace_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRootName = "parameters";
constexpr const char* kElementName = "parameter";
constexpr const char* kNameAttribute = "name";
constexpr const char* kValueAttribute = "value";
constexpr const char* kMarker = "===> ";

// Held around every load-change-write of parameters.xml.
std::mutex g_storeMutex;

const char* lf_boolText(bool value) { return value ? "true" : "false"; }

pugi::xml_node lf_findParameter(const pugi::xml_document& document, std::string_view key) {
    return document.select_node(gf_parameterXPath(key).c_str()).node();
}


// parameters.xml as the store finds it: read and parsed (or not), missing, or there
// and unreadable.
struct StoredFile {
    clv::platform::FileRead read = clv::platform::FileRead::Missing;
    std::string reason;  // why it cannot be read
    std::string bytes;
    unsigned mode = 0600;
    pugi::xml_parse_result parsed;
};

StoredFile lf_loadStoredFile(pugi::xml_document& document, const fs::path& path) {
    StoredFile file;
    file.read = clv::platform::readWholeFile(path, file.bytes, file.reason);
    if (file.read != clv::platform::FileRead::Read) {
        file.parsed.status = pugi::status_file_not_found;
        return file;
    }
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    if (!ec) file.mode = static_cast<unsigned>(perms & fs::perms::all);
    file.parsed = document.load_buffer(file.bytes.data(), file.bytes.size());
    return file;
}

// Whether the line saying that this run's settings are not saved has been written
// since the file could last be read. Under g_storeMutex.
bool g_notSavedTold = false;
// Whether the window shows that the file cannot be read. Under g_storeMutex.
bool g_noticeShown = false;

// What was set while the file could not be read, by key, as the file would hold
// it: the process keeps it over its restarts (each of which loads the settings
// again), and the first load that reads the file again saves it. Under
// g_storeMutex.
std::map<std::string, std::string> g_heldValues;

// What the window says of single values of the file, by key, until the file's
// value is replaced by a save of that setting or the next load finds otherwise:
// values of the wrong kind, and values held while the file could not be read
// that the file, readable again, holds a value of its own for. Under
// g_storeMutex.
std::map<std::string, std::string> g_wrongKinds;
std::map<std::string, std::string> g_heldNotTaken;
// Set while a load reads the settings, so that the readers' findings are kept.
bool g_loading = false;

std::string lf_joined(const std::map<std::string, std::string>& items) {
    std::string text;
    for (const auto& [key, item] : items) text += (text.empty() ? "" : "; ") + item;
    return text;
}

void lf_showValueNotices() {
    const std::string path = g_parametersXmlPath;
    gf_setNotice(clv::Notice::SettingsWrongKind,
                 g_wrongKinds.empty()
                     ? std::string()
                     : fmt::format("The settings file {} holds {} of the wrong kind: {} (details in Log.txt)", path,
                                   g_wrongKinds.size() == 1 ? "a value" : "values", lf_joined(g_wrongKinds)));
    gf_setNotice(clv::Notice::HeldValuesNotTaken,
                 g_heldNotTaken.empty()
                     ? std::string()
                     : fmt::format("Set while the settings file could not be read, not taken, as {} holds a value of "
                                   "its own: {} (details in Log.txt)",
                                   path, lf_joined(g_heldNotTaken)));
}

// A save replaced the file's value of the setting: what the window said of it is past.
void lf_valueReplaced(const std::string& key) {
    const bool told = g_wrongKinds.erase(key) + g_heldNotTaken.erase(key) > 0;
    if (told) lf_showValueNotices();
}

// A file that is there but cannot be read holds settings the user made (another
// user's private file, one behind a link that goes round, a disk that fails):
// writing this run's values over it would lose them for good. It stays as it is;
// the first save refused says so and why in the log, and the window keeps a line
// that says so for as long as it is so.
void lf_tellNotSaved(const StoredFile& file, const fs::path& path) {
    if (!g_noticeShown) {
        g_noticeShown = true;
        gf_setNotice(clv::Notice::SettingsFileUnreadable,
                     fmt::format("The settings file {} cannot be read ({}): what is set now holds until {} closes, but "
                                 "is not saved",
                                 path.string(), file.reason, clv::kProductName));
    }
    if (g_notSavedTold) return;
    g_notSavedTold = true;
    gf_logMarked("the settings of this run are not saved: {} cannot be read: {}; it is kept as it is", path.string(),
                 file.reason);
}

// The file could be read (or made) again.
void lf_fileReadable() {
    g_notSavedTold = false;
    if (!g_noticeShown) return;
    g_noticeShown = false;
    gf_setNotice(clv::Notice::SettingsFileUnreadable, "");
}

// A file that reads but cannot be parsed is about to be replaced by defaults:
// keep a copy (never over an earlier one), so the user's settings can still be
// recovered by hand, and say so in the log and on the status line.
void lf_keepUnparsableFile(const StoredFile& file, const fs::path& path) {
    std::string failure;
    const auto copy = gf_keepNumberedCopy(
        file.bytes,
        [&](int n) {
            fs::path name = path;
            name += n == 1 ? std::string(".bad") : fmt::format(".bad.{}", n);
            return name;
        },
        file.mode, failure);
    if (!copy) {
        gf_logMarked("{} could not be read ({} at offset {}) nor kept ({}), default values taken", path.string(),
                     file.parsed.description(), file.parsed.offset, failure);
        gf_setStatusLine("Settings could not be read and were reset to their defaults", false);
        gf_setNotice(clv::Notice::SettingsFileKept,
                     fmt::format("The settings file {} could not be read nor kept, and was reset to the defaults "
                                 "(details in Log.txt)",
                                 path.string()));
    } else {
        gf_logMarked("{} could not be read ({} at offset {}), kept as {}, default values taken", path.string(),
                     file.parsed.description(), file.parsed.offset, copy->string());
        gf_setStatusLine(fmt::format("Settings could not be read and were reset to their defaults; the old file is kept as {}",
                                     copy->string()),
                         false);
        // The status line goes with the next message; the user who sets everything
        // up again must still learn that the old settings wait there.
        gf_setNotice(clv::Notice::SettingsFileKept,
                     fmt::format("The settings file {} could not be read and was reset to the defaults: the old "
                                 "settings wait in {} (details in Log.txt)",
                                 path.string(), copy->string()));
    }
}

// The save of one setting: its value text replaces the one in the file.
void lf_saveValue(const std::string& key, const std::string& text) {
    const fs::path path(g_parametersXmlPath);
    std::lock_guard lock(g_storeMutex);
    pugi::xml_document document;
    const StoredFile file = lf_loadStoredFile(document, path);
    if (file.read == clv::platform::FileRead::Unreadable) {
        g_heldValues[key] = text;
        gf_logIfRunning("{}={}, not saved: the settings file cannot be read", key, text);
        lf_tellNotSaved(file, path);
        return;
    }
    lf_fileReadable();
    const bool loaded = static_cast<bool>(file.parsed);
    pugi::xml_node root = loaded ? document.child(kRootName) : pugi::xml_node();
    if (!root) {
        if (!loaded) {
            if (file.read == clv::platform::FileRead::Read) lf_keepUnparsableFile(file, path);
            document.reset();
        }
        root = document.append_child(kRootName);
        gf_appendParameterNode(root, key, text);
    } else if (pugi::xml_node element = lf_findParameter(document, key)) {
        pugi::xml_attribute attribute = element.attribute(kValueAttribute);
        // An element without a value gets one, or the save would be lost.
        if (!attribute) attribute = element.append_attribute(kValueAttribute);
        attribute.set_value(text.c_str());
    } else {
        gf_appendParameterNode(root, key, text);
    }
    gf_logIfRunning("{}={}", key, text);
    // Also while closing down, when the line above is not written: the saves of
    // that time (the cleared destination, the window's position) are lost
    // otherwise without a word, so the line names the setting.
    if (const std::string failure = gf_replaceXmlFile(document, path); !failure.empty()) {
        gf_log("saving xml did not work?: {} not saved: {}", key, failure);
        return;
    }
    g_heldValues.erase(key);
    lf_valueReplaced(key);
}

// The text of a value without the blanks around it.
std::string_view lf_trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A whole number in decimal, as the program writes it (a sign allowed).
bool lf_isWholeNumber(std::string_view text) {
    text = lf_trimmed(text);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The truth values a file may hold: the program writes "true" and "false"; "yes",
// "no", "1" and "0" read as meant, in any case.
bool lf_isTruthValue(std::string_view text) {
    text = lf_trimmed(text);
    for (std::string_view word : {"true", "false", "yes", "no", "1", "0"}) {
        if (text.size() == word.size() &&
            std::equal(text.begin(), text.end(), word.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
            return true;
        }
    }
    return false;
}

// A value edited by hand that is not of its setting's kind: the run takes a value
// all the same (as the reading has it), and the log says which, so that a typo is
// found. The file keeps the user's text.
void lf_logWrongKind(const std::string& key, const char* text, std::string_view kind, const std::string& taken) {
    gf_logMarked("{} in the settings file: \"{}\" is not {}, {} taken", key, text, kind, taken);
    if (g_loading) g_wrongKinds[key] = fmt::format("{} \"{}\" is not {}, {} taken", key, text, kind, taken);
}

bool lf_isLfolder(const std::string& key) { return key.find("lfolder") != std::string::npos; }

// A livery folder setting: read like a string, but logged only when not empty.
bool lf_readLfolder(const pugi::xml_document& document, Parameter<std::string>& parameter) {
    const bool found = parameter.read(document, false);
    if (!parameter.value.empty()) parameter.logValue();
    return found;
}

// Removes the setting's element from the loaded document (the load's closing
// save writes the file without it).
void lf_removeParameter(pugi::xml_document& document, const std::string& key) {
    pugi::xml_node root = document.child(kRootName);
    if (!root) return;
    pugi::xml_node element = root.select_node(gf_parameterXPath(key).c_str()).node();
    if (!element) return;
    element.parent().remove_child(element);
    gf_logIfRunning("Parameter " + key + " removed");
}

template <typename T>
void lf_logAddFailed(const Parameter<T>& parameter) {
    gf_logIfRunning("{}adding init xml parameter {} with {} failed!", kMarker, parameter.name, parameter.value);
}

void lf_showInControls(const clv::ParameterLoadLists& lists) {
    clv::UiPort& port = gf_uiPort();
    for (ControlParameter<bool>* p : lists.checkboxes) port.setChecked(p->handle.load(), p->value);
    for (ControlParameter<int>* p : lists.intEdits) gf_setIntEdit(*p);
    for (ControlParameter<std::string>* p : lists.stringEdits) gf_setStringEdit(*p);
}

void lf_fillNewFile(pugi::xml_document& document, const clv::ParameterLoadLists& lists) {
    document.reset();
    pugi::xml_node root = document.append_child(kRootName);
    for (Parameter<bool>* p : lists.bools) p->addToXml(root);
    for (ControlParameter<bool>* p : lists.checkboxes) p->addToXml(root);
    for (Parameter<int>* p : lists.ints) p->addToXml(root);
    for (ControlParameter<int>* p : lists.intEdits) p->addToXml(root);
    for (Parameter<std::string>* p : lists.strings) {
        if (!lf_isLfolder(p->name)) p->addToXml(root);  // empty livery folders are not written
    }
    for (ControlParameter<std::string>* p : lists.stringEdits) p->addToXml(root);
}

void lf_readAll(pugi::xml_document& document, const clv::ParameterLoadLists& lists) {
    for (Parameter<bool>* p : lists.bools) gf_readOrAddBool(document, *p);
    for (ControlParameter<bool>* p : lists.checkboxes) gf_readOrAddBool(document, *p);
    for (Parameter<int>* p : lists.ints) gf_readOrAddInt(document, *p);
    for (ControlParameter<int>* p : lists.intEdits) gf_readOrAddInt(document, *p);
    for (Parameter<std::string>* p : lists.strings) {
        if (lf_isLfolder(p->name)) {
            lf_readLfolder(document, *p);
            if (p->value.empty()) lf_removeParameter(document, p->name);
        } else {
            gf_readOrAddString(document, *p);
        }
    }
    for (ControlParameter<std::string>* p : lists.stringEdits) gf_readOrAddString(document, *p);
}

// A document of the values held since the file could not be read: the load reads
// them as it reads a file's, and takes the defaults for the rest.
void lf_heldDocument(pugi::xml_document& document) {
    document.reset();
    pugi::xml_node root = document.append_child(kRootName);
    for (const auto& [key, text] : g_heldValues) gf_appendParameterNode(root, key, text);
}

// The default of a listed setting as the file would hold it; none for a key in no list.
std::optional<std::string> lf_defaultText(const clv::ParameterLoadLists& lists, const std::string& key) {
    for (Parameter<bool>* p : lists.bools) if (p->name == key) return std::string(lf_boolText(p->def));
    for (ControlParameter<bool>* p : lists.checkboxes) if (p->name == key) return std::string(lf_boolText(p->def));
    for (Parameter<int>* p : lists.ints) if (p->name == key) return fmt::format("{}", p->def);
    for (ControlParameter<int>* p : lists.intEdits) if (p->name == key) return fmt::format("{}", p->def);
    for (Parameter<std::string>* p : lists.strings) if (p->name == key) return p->def;
    for (ControlParameter<std::string>* p : lists.stringEdits) if (p->name == key) return p->def;
    return std::nullopt;
}

// The held values written into a document read from the file, to be saved with
// it, where the file has no value of its own: no element, an empty value or the
// default. A file readable again may hold what the user wrote into it meanwhile,
// by hand or with another copy of the file: that value is taken, and the log and
// the window name the held one that was not.
void lf_putHeldValues(pugi::xml_document& document, const clv::ParameterLoadLists& lists) {
    pugi::xml_node root = document.child(kRootName);
    for (const auto& [key, text] : g_heldValues) {
        pugi::xml_node element = lf_findParameter(document, key);
        if (!element) {
            gf_appendParameterNode(root, key, text);
            continue;
        }
        pugi::xml_attribute attribute = element.attribute(kValueAttribute);
        const std::string_view own = lf_trimmed(attribute.value());
        const std::optional<std::string> def = lf_defaultText(lists, key);
        if (own.empty() || (def && own == *def)) {
            if (!attribute) attribute = element.append_attribute(kValueAttribute);
            attribute.set_value(text.c_str());
        } else if (own != text) {
            gf_logMarked("{}={}, set while the settings file could not be read, is not taken: the file holds {}", key,
                         text, attribute.value());
            g_heldNotTaken[key] = fmt::format("{} {} (the file's: {})", key, text, attribute.value());
        }
    }
}

template <typename T, typename Append>
void lf_readOrAdd(pugi::xml_document& document, Parameter<T>& parameter, Append append) {
    if (parameter.read(document)) return;
    if (pugi::xml_node root = document.child(kRootName)) append(root, parameter.name, parameter.value.get());
}

}  // namespace

std::string gf_parameterXPath(std::string_view key) {
    return fmt::format("/parameters/parameter[@name='{}']", key);
}

bool gf_appendParameterNode(pugi::xml_node parent, const std::string& name, const std::string& text) {
    if (parent.type() != pugi::node_document && parent.type() != pugi::node_element) return false;
    pugi::xml_node element = parent.append_child(kElementName);
    if (!element) return false;
    pugi::xml_attribute nameAttribute = element.append_attribute(kNameAttribute);
    if (!nameAttribute || !nameAttribute.set_value(name.c_str())) return false;
    pugi::xml_attribute valueAttribute = element.append_attribute(kValueAttribute);
    return valueAttribute && valueAttribute.set_value(text.c_str());
}

bool gf_appendBoolParameterNode(pugi::xml_node parent, const std::string& name, bool value) {
    return gf_appendParameterNode(parent, name, lf_boolText(value));
}

bool gf_appendIntParameterNode(pugi::xml_node parent, const std::string& name, std::int32_t value) {
    return gf_appendParameterNode(parent, name, fmt::format("{}", value));
}

bool gf_setIntAttribute(pugi::xml_node node, const char* attribute, std::int32_t value) {
    pugi::xml_attribute found = node.attribute(attribute);
    if (!found) return false;
    return found.set_value(value);
}

// ---- readers -----------------------------------------------------------------

template <>
bool Parameter<bool>::read(const pugi::xml_document& document, bool log) {
    pugi::xml_node element = lf_findParameter(document, name);
    if (!element) {
        value = def;
        if (log) logValue();
        return false;
    }
    const char* text = element.attribute(kValueAttribute).value();
    const char first = text[0];
    value = first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
    if (log && !lf_isTruthValue(text)) lf_logWrongKind(name, text, "true or false", lf_boolText(value));
    if (log) logValue();
    return true;
}

template <>
bool Parameter<int>::read(const pugi::xml_document& document, bool log) {
    pugi::xml_node element = lf_findParameter(document, name);
    if (!element) {
        value = def;
        if (log) logValue();
        return false;
    }
    // Text that is no number reads 0, and is then clamped like any other.
    const pugi::xml_attribute attribute = element.attribute(kValueAttribute);
    const int number = attribute.as_int(0);
    value = number < min ? min : (number > max ? max : number);
    if (log && !lf_isWholeNumber(attribute.value())) {
        lf_logWrongKind(name, attribute.value(), "a whole number", fmt::format("{}", value.get()));
    }
    if (log) logValue();
    return true;
}

template <>
bool Parameter<std::string>::read(const pugi::xml_document& document, bool log) {
    pugi::xml_node element = lf_findParameter(document, name);
    if (!element) {
        value = def;
        if (log) logValue();
        return false;
    }
    value = std::string(element.attribute(kValueAttribute).value());
    if (log) logValue();
    return true;
}

template <>
void Parameter<bool>::logValue() const {
    gf_logIfRunning("{}={}", name, lf_boolText(value));
}

template <>
void Parameter<int>::logValue() const {
    gf_logIfRunning("{}={}", name, value.get());
}

template <>
void Parameter<std::string>::logValue() const {
    gf_logIfRunning("{}={}", name, value.get());
}

// ---- adders of a new file ----------------------------------------------------

template <>
bool Parameter<bool>::addToXml(pugi::xml_node root) {
    const bool added = gf_appendBoolParameterNode(root, name, def);
    if (!added) lf_logAddFailed(*this);
    value = def;
    logValue();
    return added;
}

template <>
bool Parameter<int>::addToXml(pugi::xml_node root) {
    const bool added = gf_appendIntParameterNode(root, name, def);
    if (!added) lf_logAddFailed(*this);
    value = def;
    logValue();
    return added;
}

template <>
bool Parameter<std::string>::addToXml(pugi::xml_node root) {
    const bool added = gf_appendParameterNode(root, name, def);
    if (!added) lf_logAddFailed(*this);
    value = def;
    logValue();
    return added;
}

// ---- set and save --------------------------------------------------------------

template <>
void Parameter<bool>::save() {
    lf_saveValue(name, lf_boolText(value));
}

template <>
void Parameter<int>::save() {
    lf_saveValue(name, fmt::format("{}", value.get()));
}

template <>
void Parameter<std::string>::save() {
    lf_saveValue(name, value.get());
}

template <>
void Parameter<std::string>::set(const std::string& text) {
    value = text;
    save();
}

// ---- load --------------------------------------------------------------------

void gf_readOrAddBool(pugi::xml_document& document, Parameter<bool>& parameter) {
    lf_readOrAdd(document, parameter, gf_appendBoolParameterNode);
}

void gf_readOrAddInt(pugi::xml_document& document, Parameter<int>& parameter) {
    lf_readOrAdd(document, parameter, gf_appendIntParameterNode);
}

void gf_readOrAddString(pugi::xml_document& document, Parameter<std::string>& parameter) {
    lf_readOrAdd(document, parameter, gf_appendParameterNode);
}

void gf_readParametersXml(const clv::ParameterLoadLists& lists) {
    gf_log(gf_banner(70, 0, true, false, "parameters"));
    const fs::path path(g_parametersXmlPath);
    {
        std::lock_guard lock(g_storeMutex);
        pugi::xml_document document;
        const StoredFile file = lf_loadStoredFile(document, path);
        // What the window said of the file's values is judged anew.
        g_wrongKinds.clear();
        g_loading = true;
        // What was set while the file could not be read holds over the defaults.
        const bool held = !g_heldValues.empty();
        const char* heldToo = held ? ", but for what was set since this program started" : "";
        if (file.read == clv::platform::FileRead::Unreadable) {
            gf_log("{} cannot be read: {}, default values taken{}:", g_parametersXmlPath, file.reason, heldToo);
            if (held) {
                lf_heldDocument(document);
                lf_readAll(document, lists);
            } else {
                lf_fillNewFile(document, lists);
            }
            g_notSavedTold = false;
            lf_tellNotSaved(file, path);
        } else {
            lf_fileReadable();
            if (!file.parsed) {
                if (file.read == clv::platform::FileRead::Missing) {
                    gf_log("{} not found, default values taken{}:", g_parametersXmlPath, heldToo);
                } else {
                    lf_keepUnparsableFile(file, path);
                }
                if (held) {
                    lf_heldDocument(document);
                    lf_readAll(document, lists);
                } else {
                    lf_fillNewFile(document, lists);
                }
            } else {
                gf_log("from \"{}\"", g_parametersXmlPath);
                if (held) {
                    gf_log("with what was set since this program started, while it could not be read, where it "
                           "holds no value of its own");
                    lf_putHeldValues(document, lists);
                }
                lf_readAll(document, lists);
            }
            if (gf_saveXml(document, path)) g_heldValues.clear();
        }
        g_loading = false;
        lf_showValueNotices();
    }
    // The controls are set once the file is released: a real port hands these to
    // the UI thread, which may itself be waiting to save a setting.
    lf_showInControls(lists);
    gf_log(gf_banner(70, 10, false, true, ""));
}

void gf_readParametersXml() { gf_readParametersXml(gf_parameterLoadLists()); }

void gf_resetParameterStore() {
    std::lock_guard lock(g_storeMutex);
    g_heldValues.clear();
    g_notSavedTold = false;
    g_noticeShown = false;
    g_wrongKinds.clear();
    g_heldNotTaken.clear();
    g_loading = false;
}

// ---- edit fields ---------------------------------------------------------------

void gf_setIntEdit(const ControlParameter<int>& parameter) {
    gf_uiPort().setText(parameter.handle.load(), fmt::format("{}", parameter.value.get()));
    gf_uiPort().requestRepaint();
}

void gf_setFloatEdit(const ControlParameter<float>& parameter) {
    gf_uiPort().setText(parameter.handle.load(), gf_numberText(parameter.value));
    gf_uiPort().requestRepaint();
}

void gf_setStringEdit(const ControlParameter<std::string>& parameter) {
    gf_uiPort().setText(parameter.handle.load(), parameter.value.get());
    gf_uiPort().requestRepaint();
}
