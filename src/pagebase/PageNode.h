// PageNode: one entry of a strip of title pages: the page and, on the top-level strip only, the
// entries laid out after it (next) and on its other side (prev). The page is a child node of the
// layer that shows it, not owned here; entries are owned by the strip that holds them (by
// unique_ptr), and next/prev only point at entries of the same strip.
#pragma once

class TitleNodeBase;

struct PageNode {
    TitleNodeBase* node = nullptr;
    PageNode* next = nullptr;
    PageNode* prev = nullptr;
};
