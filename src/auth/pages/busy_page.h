#pragma once
// The page of a request the service cannot take on just now (its database does not answer, or
// too much costly work is under way): the visitor is told to try again, never sent elsewhere.
#include <string>

#include "auth/pages/cookies.h"

namespace quarn::pages {

std::string busy_page(Lang lang);

}  // namespace quarn::pages
