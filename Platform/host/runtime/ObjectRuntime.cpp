/*
 * Gives runtime-defined objects their storage, lookup and printed form. A Class fixes the order
 * and offsets of its instance variables; each Object holds a shared pointer to its Class and a
 * slot vector that runs parallel to that list, so a position found by name or offset in the class
 * indexes the slots directly. ClassRegistry maps names to shared, constant classes behind a mutex,
 * and bare instances are made from what it finds. Descriptions are built recursively:
 * Value::description visits the stored alternative, and containers, structures and objects call it
 * again for what they hold.
 */
#include "Platform/host/runtime/ObjectRuntime.hpp"

#include <charconv>
#include <unistd.h>

namespace platform::host::objc {

// The holder closes the descriptor when the last copy of the surface goes, so the caller must not
// close `fd` after this call. A negative `fd` is accepted and never closed.
Surface Surface::adopt(int fd) {
    Surface surface;
    surface.holder_ = std::make_shared<Holder>();
    surface.holder_->fd = fd;
    return surface;
}

Surface::Holder::~Holder() {
    if (fd >= 0) {
        ::close(fd);
    }
}

std::string shortestDouble(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) {
        return "nan";
    }
    std::string text(buffer, end);
    // The conversion picks the shorter of plain and exponent notation: 1512 arrives as "1512" and
    // becomes "1512.0", while 100000 arrives as "1e+05" and stays so, since ".0" after an exponent
    // would not be a number.
    if (text.find_first_of(".eEn") == std::string::npos) { // "inf" and "nan" carry an n
        text += ".0";
    }
    return text;
}

namespace {

// Has one overload for each alternative of Value::Storage; a new alternative needs its own here.
// Strings come out without quotes, so the text "nil" reads the same as an absent value.
struct Describer {
    std::string operator()(const Nil&) const { return "nil"; }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(const UInt32& value) const { return std::to_string(value.value); }
    std::string operator()(double value) const { return shortestDouble(value); }
    std::string operator()(const std::string& value) const { return value; }
    std::string operator()(const Size& value) const {
        return "(" + shortestDouble(value.width) + ", " + shortestDouble(value.height) + ")";
    }
    std::string operator()(const EnumCase& value) const { return value.name; }
    std::string operator()(const Surface& value) const {
        return "<IOSurface fd " + std::to_string(value.descriptor()) + ">";
    }
    std::string operator()(const Array& values) const {
        std::string text = "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            text += (i ? ", " : "") + values[i].description();
        }
        return text + "]";
    }
    std::string operator()(const StructureRef& value) const { return value ? value->description() : "nil"; }
    std::string operator()(const ObjectRef& value) const { return value ? value->description() : "nil"; }
    std::string operator()(const DictionaryRef& value) const { return value ? value->description() : "nil"; }
};

} // namespace

std::string Value::description() const {
    return std::visit(Describer{}, storage);
}

DictionaryRef Dictionary::make(std::map<std::string, Value, std::less<>> entries) {
    auto dictionary = std::make_shared<Dictionary>();
    dictionary->entries = std::move(entries);
    return dictionary;
}

// A key stored with a nil value gives a pointer to that nil; only a missing key gives a null
// pointer. The pointer is good only while the dictionary lives.
const Value* Dictionary::find(std::string_view key) const {
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

std::string Dictionary::description() const {
    // Keeps an empty dictionary distinct from an empty array, which reads "[]".
    if (entries.empty()) {
        return "[:]";
    }
    std::string text = "[";
    bool first = true;
    for (const auto& [key, value] : entries) {
        text += (first ? "" : ", ") + key + ": " + value.description();
        first = false;
    }
    return text + "]";
}

StructureRef Structure::make(std::string type, std::vector<std::pair<std::string, Value>> fields) {
    auto structure = std::make_shared<Structure>();
    structure->type = std::move(type);
    structure->fields = std::move(fields);
    return structure;
}

// Searches in declared order, so the first of two equal labels wins. The pointer refers into
// `fields` and does not survive a change to that vector.
const Value* Structure::field(const std::string& label) const {
    for (const auto& [name, value] : fields) {
        if (name == label) {
            return &value;
        }
    }
    return nullptr;
}

std::string Structure::description() const {
    std::string text = type + "(";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text += (i ? ", " : "") + fields[i].first + ": " + fields[i].second.description();
    }
    return text + ")";
}

Class::Class(std::string name, std::vector<std::string> instanceVariables) : name_(std::move(name)) {
    // The first 8 bytes stand for the class pointer. Three variables get offsets 8, 16 and 24, and
    // instanceSize() is then 32.
    std::size_t offset = 8;
    for (auto& ivar : instanceVariables) {
        ivars_.push_back({std::move(ivar), offset});
        offset += 8;
    }
}

void Class::setKeyedInitializer(KeyedInitializer initializer, bool supportsSecureCoding) {
    keyedInitializer_ = std::move(initializer);
    supportsSecureCoding_ = supportsSecureCoding;
}

std::optional<InstanceVariable> Class::instanceVariable(const std::string& name) const {
    for (const auto& ivar : ivars_) {
        if (ivar.name == name) {
            return ivar;
        }
    }
    return std::nullopt;
}

// `class_` is declared before `slots_`, so it is already set when the slot count is read from it;
// `cls` has been moved from by then. Each slot starts as Nil, the first alternative of the
// variant.
Object::Object(std::shared_ptr<const Class> cls)
    : class_(std::move(cls)), slots_(class_->instanceVariables().size()) {}

ObjectRef Object::makeBare(std::shared_ptr<const Class> cls) {
    if (!cls) {
        return nullptr;
    }
    // The constructor is private, which std::make_shared cannot reach, hence the plain `new`.
    return ObjectRef(new Object(std::move(cls)));
}

// Returns a copy. An unknown name and a variable never set both give nil; use
// Class::instanceVariable to tell them apart.
Value Object::get(const std::string& ivar) const {
    const auto& ivars = class_->instanceVariables();
    for (std::size_t i = 0; i < ivars.size(); ++i) {
        if (ivars[i].name == ivar) {
            return slots_[i];
        }
    }
    return {};
}

bool Object::set(const std::string& ivar, Value value) {
    const auto& ivars = class_->instanceVariables();
    for (std::size_t i = 0; i < ivars.size(); ++i) {
        if (ivars[i].name == ivar) {
            slots_[i] = std::move(value);
            return true;
        }
    }
    return false;
}

// Only the exact start of a slot matches: with variables at 8 and 16, offset 12 writes nothing and
// returns false.
bool Object::setAtOffset(std::size_t offset, Value value) {
    const auto& ivars = class_->instanceVariables();
    for (std::size_t i = 0; i < ivars.size(); ++i) {
        if (ivars[i].offset == offset) {
            slots_[i] = std::move(value);
            return true;
        }
    }
    return false;
}

Value Object::getAtOffset(std::size_t offset) const {
    const auto& ivars = class_->instanceVariables();
    for (std::size_t i = 0; i < ivars.size(); ++i) {
        if (ivars[i].offset == offset) {
            return slots_[i];
        }
    }
    return {};
}

std::vector<std::pair<std::string, Value>> Object::storedProperties() const {
    std::vector<std::pair<std::string, Value>> properties;
    const auto& ivars = class_->instanceVariables();
    for (std::size_t i = 0; i < ivars.size(); ++i) {
        properties.emplace_back(ivars[i].name, slots_[i]);
    }
    return properties;
}

// A class without instance variables reads "<Name>"; the colon comes only with the first property,
// as in "<Name: a: 1, b: nil>".
std::string Object::description() const {
    std::string text = "<" + class_->name();
    const auto properties = storedProperties();
    for (std::size_t i = 0; i < properties.size(); ++i) {
        text += (i ? ", " : ": ") + properties[i].first + ": " + properties[i].second.description();
    }
    return text + ">";
}

ClassRegistry& ClassRegistry::shared() {
    // Built on first use, so code that registers classes during static initialisation finds it
    // ready.
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::registerClass(Class cls) {
    std::lock_guard lock(mutex_);
    // Copied before `cls` is moved from, because the key must not depend on the order in which the
    // arguments below are evaluated.
    const std::string name = cls.name();
    classes_.try_emplace(name, std::make_shared<const Class>(std::move(cls)));
}

// The pointer is copied under the lock and shares ownership, so the class outlives a later
// removeAll(), as do instances made from it.
std::shared_ptr<const Class> ClassRegistry::lookUp(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second;
}

ObjectRef ClassRegistry::makeBareInstance(const std::string& name) const {
    // lookUp takes the mutex itself; it is not recursive, so it must not be held here.
    return Object::makeBare(lookUp(name));
}

void ClassRegistry::removeAll() {
    std::lock_guard lock(mutex_);
    classes_.clear();
}

} // namespace platform::host::objc
