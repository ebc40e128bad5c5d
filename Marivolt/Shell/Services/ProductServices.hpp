#pragma once

// The product services as the services container uses them: the feedback board's manager, the
// product API and the remote notices are the product library's own.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Notices/NoticeManager.hpp"
#include "PelwarnProduct/ProductAPI/API.hpp"
#include "PelwarnProduct/ProductAPI/APIError.hpp"

namespace marivolt {

using API = pelwarn::API;
using APIError = pelwarn::APIError;
using FeedbackManager = pelwarn::FeedbackManager;
using NoticeManager = pelwarn::NoticeManager;

} // namespace marivolt
