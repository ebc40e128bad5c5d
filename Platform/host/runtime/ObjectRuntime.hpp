#pragma once

// The other system's object runtime, as far as the wallpaper extension path needs it: classes
// known by name, bare instances whose instance variables start empty, instance variables found
// by name (with their byte offsets) or by offset, the stored properties of an instance with their
// labels in declared order, and textual descriptions. Value types (structures and enumerations)
// travel inside the objects that hold them.
//
// One registry per process, in a shared library of its own, so that a framework opened at run
// time registers its classes where the program looks them up.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::host::objc {

class Object;
struct Structure;
struct Dictionary;

/// An absent value (the other system's nil).
struct Nil {
    bool operator==(const Nil&) const = default;
};
/// A 32-bit unsigned integer (display numbers, context identifiers).
struct UInt32 {
    std::uint32_t value = 0;
    bool operator==(const UInt32&) const = default;
};
/// A size in points, described "(width, height)".
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};
/// A case of an enumeration, described by its case name alone.
struct EnumCase {
    std::string type;
    std::string name;
    bool operator==(const EnumCase&) const = default;
};
/// A surface (the other system's IOSurface): an owned file descriptor of a shared frame surface.
/// Copies share the descriptor; the last one closes it.
class Surface {
public:
    Surface() = default;
    /// Takes ownership of `fd`.
    static Surface adopt(int fd);
    int descriptor() const { return holder_ ? holder_->fd : -1; }
    bool operator==(const Surface& other) const { return descriptor() == other.descriptor(); }

private:
    struct Holder {
        int fd = -1;
        ~Holder();
    };
    std::shared_ptr<Holder> holder_;
};

using ObjectRef = std::shared_ptr<Object>;
using StructureRef = std::shared_ptr<Structure>;
using DictionaryRef = std::shared_ptr<const Dictionary>;

struct Value;
using Array = std::vector<Value>;

/// Anything a stored property holds.
struct Value {
    using Storage = std::variant<Nil, bool, std::int64_t, UInt32, double, std::string, Size, EnumCase,
                                 Surface, Array, StructureRef, ObjectRef, DictionaryRef>;
    Storage storage;

    Value() = default;
    template <class T>
    requires std::is_constructible_v<Storage, T&&> Value(T&& value) : storage(std::forward<T>(value)) {}
    Value(const char* text) : storage(std::string(text)) {}
    Value(int number) : storage(std::int64_t(number)) {}

    template <class T> const T* get() const { return std::get_if<T>(&storage); }
    bool isNil() const { return std::holds_alternative<Nil>(storage); }

    /// The text the other system's description of the value reads: strings bare, doubles in
    /// their shortest form with a fractional part ("2.0"), sizes "(w, h)", enumeration cases by
    /// name, structures "Type(label: value, ...)", objects by their class's description.
    std::string description() const;
};

/// A dictionary with text keys (NSDictionary), described "[key: value, ...]" in key order.
struct Dictionary {
    std::map<std::string, Value, std::less<>> entries;

    static DictionaryRef make(std::map<std::string, Value, std::less<>> entries);
    const Value* find(std::string_view key) const;
    std::string description() const;
};

/// What a class reads when a keyed unarchiver makes an instance of it: the archived object's
/// entries by key, as runtime values (dictionaries, arrays, texts, numbers; data as text).
class KeyedCoder {
public:
    virtual ~KeyedCoder() = default;
    /// The value under `key`; nil when absent or when it could not be decoded.
    virtual Value decodeObject(const std::string& key) = 0;
};

/// A value of a structure type: its fields, in declared order.
struct Structure {
    std::string type;
    std::vector<std::pair<std::string, Value>> fields;

    static StructureRef make(std::string type, std::vector<std::pair<std::string, Value>> fields);
    const Value* field(const std::string& label) const;
    std::string description() const;
};

/// One instance variable: its name and byte offset (the first one right after the class
/// pointer, at 8; each takes one 8-byte slot).
struct InstanceVariable {
    std::string name;
    std::size_t offset = 0;
};

/// A class: its name and instance variables, in declared order.
class Class {
public:
    Class(std::string name, std::vector<std::string> instanceVariables);
    const std::string& name() const { return name_; }
    const std::vector<InstanceVariable>& instanceVariables() const { return ivars_; }
    /// The instance variable named so, or nothing.
    std::optional<InstanceVariable> instanceVariable(const std::string& name) const;
    std::size_t instanceSize() const { return 8 + 8 * ivars_.size(); }

    /// The class's initialiser from a keyed archive (null: its objects cannot be unarchived) and
    /// whether it supports secure coding. Set before the class is registered.
    using KeyedInitializer = std::function<ObjectRef(KeyedCoder& coder)>;
    void setKeyedInitializer(KeyedInitializer initializer, bool supportsSecureCoding);
    const KeyedInitializer& keyedInitializer() const { return keyedInitializer_; }
    bool supportsSecureCoding() const { return supportsSecureCoding_; }

private:
    std::string name_;
    std::vector<InstanceVariable> ivars_;
    KeyedInitializer keyedInitializer_;
    bool supportsSecureCoding_ = false;
};

/// An instance: its class and the values of its instance variables.
class Object {
public:
    /// A bare instance: every instance variable nil (zero).
    static ObjectRef makeBare(std::shared_ptr<const Class> cls);
    const Class& objectClass() const { return *class_; }
    const std::string& className() const { return class_->name(); }

    /// The value of an instance variable by name; nil for an unknown name.
    Value get(const std::string& ivar) const;
    /// Sets an instance variable by name; false for an unknown name.
    bool set(const std::string& ivar, Value value);
    /// Writes at a byte offset, as code that found the offset through the runtime does; false
    /// when no instance variable lies there.
    bool setAtOffset(std::size_t offset, Value value);
    Value getAtOffset(std::size_t offset) const;

    /// The stored properties with their labels, in declared order.
    std::vector<std::pair<std::string, Value>> storedProperties() const;
    /// "<ClassName: label: value, ...>".
    std::string description() const;

private:
    explicit Object(std::shared_ptr<const Class> cls);
    std::shared_ptr<const Class> class_;
    std::vector<Value> slots_;
    friend class ClassRegistry;
};

/// The process's classes by name. Thread-safe.
class ClassRegistry {
public:
    static ClassRegistry& shared();
    /// Registers a class; a second class of a known name is ignored (the first stays).
    void registerClass(Class cls);
    /// The class named so, or null.
    std::shared_ptr<const Class> lookUp(const std::string& name) const;
    /// A bare instance of the class named so, or null when there is none.
    ObjectRef makeBareInstance(const std::string& name) const;
    /// Forgets every class (tests).
    void removeAll();

private:
    mutable std::mutex mutex_; // guards classes_
    std::map<std::string, std::shared_ptr<const Class>, std::less<>> classes_;
};

/// The shortest decimal form of a double that reads back exactly, with a fractional part
/// ("1512.0", "2.5", "0.1").
std::string shortestDouble(double value);

} // namespace platform::host::objc
