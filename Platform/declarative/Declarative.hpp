#pragma once

// The declarative view framework: include this one header.

#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/Appearance.hpp"
#include "Platform/declarative/Containers.hpp"
#include "Platform/declarative/Controls.hpp"
#include "Platform/declarative/Core.hpp"
#include "Platform/declarative/Drawing.hpp"
#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Focus.hpp"
#include "Platform/declarative/Gestures.hpp"
#include "Platform/declarative/Grid.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/Localization.hpp"
#include "Platform/declarative/Menus.hpp"
#include "Platform/declarative/Modifiers.hpp"
#include "Platform/declarative/Presentation.hpp"
#include "Platform/declarative/Scroll.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/declarative/Text.hpp"
#include "Platform/declarative/Timeline.hpp"
#include "Platform/declarative/Transition.hpp"
