#pragma once
// The compact JSON texts of the app API's records: keys in declaration order, every member
// always written, the absent avatar as null. Writing cannot fail.
#include <string>

#include "auth/records/app_records.h"
#include "json/writer.h"

namespace quarn::records {

void write_json(json::Writer& w, const UserProfile& profile);

std::string to_json(const UserProfile& profile);
std::string to_json(const BeginLogin& begin);
std::string to_json(const PollLogin& poll);
std::string to_json(const AppStatus& status);
std::string to_json(const UpdateOffer& offer);  // the one record with a snake-case key, pub_date
std::string to_json(const ScanKeys& keys);      // a bare array of strings

}  // namespace quarn::records
