/*
 * Puts a store entity and a cloud record behind one set of getters. The factories fill one of two
 * pointers, and the getters test marivolt_ first and otherwise turn to record_, so local() needs a
 * non-null entity. Local items read the live entity, so their values can change between calls,
 * while copies of a remote item share one const record. Asking for the id can also write to the
 * store.
 */
#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/store/Context.hpp"

#include <cstdio>

namespace marivolt {

LibraryItem LibraryItem::local(std::shared_ptr<Marivolt> marivolt) {
    LibraryItem item;
    item.marivolt_ = std::move(marivolt);
    return item;
}

LibraryItem LibraryItem::remote(MarivoltRecord record) {
    LibraryItem item;
    item.record_ = std::make_shared<const MarivoltRecord>(std::move(record));
    return item;
}

std::string LibraryItem::id() const {
    if (!marivolt_)
        return record_->recordID().recordName;
    if (auto identifier = marivolt_->identifier())
        return *identifier;
    std::string made = platform::foundation::UUID().uuidString();
    // Set before the save, so that a later call finds it above even when saving throws; without a
    // context it lives on the entity alone.
    marivolt_->setIdentifier(made);
    if (auto* context = marivolt_->managedObjectContext()) {
        try {
            context->save();
        } catch (const std::exception& error) {
            pelwarn::AppLogger::error("[LibraryData] could not save the new identifier " + made + ": " +
                                      error.what());
        }
    }
    return made;
}

namespace {
std::string seconds(double value) {
    // The size limit makes snprintf cut an overlong number to 63 characters instead of writing
    // past the buffer; 12.5 gives 12.50.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}
} // namespace

// Calls id(), so merely logging a local item can assign and save an identifier.
std::string LibraryItem::logDescription() const {
    if (marivolt_) {
        auto recordID = marivolt_->recordID();
        auto type = marivolt_->type();
        return "id=" + id() + " source=local recordID=" + (recordID ? *recordID : "nil") +
               " media=" + (type ? *type : "unknown") + " size=" + std::to_string(marivolt_->width()) + "x" +
               std::to_string(marivolt_->height()) + " duration=" + seconds(marivolt_->duration()) +
               " bytes=" + std::to_string(marivolt_->fileSize());
    }
    return "id=" + id() + " source=remote media=" + record_->type() +
           " size=" + std::to_string(record_->width()) + "x" + std::to_string(record_->height()) +
           " duration=" + seconds(record_->duration()) + " bytes=" + std::to_string(record_->fileSize());
}

std::string LibraryItem::title() const {
    return marivolt_ ? marivolt_->title().value_or("") : record_->title().value_or("");
}
std::string LibraryItem::details() const {
    return marivolt_ ? marivolt_->details().value_or("") : record_->details();
}
std::string LibraryItem::type() const {
    return marivolt_ ? marivolt_->type().value_or("") : record_->type();
}
std::int64_t LibraryItem::width() const {
    return marivolt_ ? marivolt_->width() : record_->width();
}
std::int64_t LibraryItem::height() const {
    return marivolt_ ? marivolt_->height() : record_->height();
}
std::optional<platform::foundation::Date> LibraryItem::insertedAt() const {
    return marivolt_ ? marivolt_->insertedAt() : std::nullopt;
}

bool LibraryItem::operator==(const LibraryItem& other) const {
    // A local and a remote item compare an entity pointer with null and so differ. The last line
    // is reached only with two remote items, which is why record_ can be read there.
    if (marivolt_ || other.marivolt_)
        return marivolt_ == other.marivolt_;
    return record_->record() == other.record_->record();
}

} // namespace marivolt
