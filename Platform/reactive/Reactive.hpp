#pragma once

// Everything of the reactive area in one include.
#include "Platform/reactive/Awaiting.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/reactive/Publisher.hpp"
#include "Platform/reactive/Subjects.hpp"
