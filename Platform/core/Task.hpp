#pragma once

// Everything about tasks in one include: Task<T> and its awaitables, continuations, spawn().
#include "Platform/core/Continuation.hpp"
#include "Platform/core/TaskCore.hpp"
#include "Platform/core/TaskHandle.hpp"
