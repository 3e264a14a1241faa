#pragma once

#include "ui/Texts.h"

// The two tables behind text(): one text per TextId, in id order.
extern const TextEntry<TextId> spanishTexts[(std::size_t) TextId::count];
extern const TextEntry<TextId> englishTexts[(std::size_t) TextId::count];
