#pragma once

// The data model and every entity class.
#include "Marivolt/Library/Catalog.hpp"
#include "Marivolt/Library/CatalogPage.hpp"
#include "Marivolt/Library/CatalogSection.hpp"
#include "Marivolt/Library/CollectionSnapshot.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Library/MarivoltDataModel.hpp"
#include "Marivolt/Library/ShelfSection.hpp"
#include "Marivolt/Library/Submission.hpp"
#include "Marivolt/Library/User.hpp"
