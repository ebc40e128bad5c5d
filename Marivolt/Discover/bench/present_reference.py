#!/usr/bin/python3
"""The Discover page's presentation of a feed catalog, in plain Python, for the benchmark beside it.

Reads a catalog file {"manifest": ..., "sections": {id: section}} and does what the page does with
it for one user: converts every item and collection, keeps the pages the user's interests select,
names every placement "<page>|<section>" (refusing one named twice), drops wallpapers with a
blocked tag, takes the hero, removes wallpapers already seen from later shelves, cuts shelves to
20 (30 for "discover_new"), keeps those with at least 10, builds the page's entries and arranges
the collection placements by their ordinary-shelf count. Prints the load time, the best of ten
presentation times (seconds) and the counts the C++ side compares.

usage: present_reference.py CATALOG.json INTERESTS BLOCKED   (comma-separated, may be empty)
"""
import json
import sys
import time


def convert_item(i):
    media = i["media"]
    return {"marivoltId": i["id"], "thumbnailId": media["thumbnail"]["id"] if media.get("thumbnail") else "",
            "title": i["title"], "version": i["version"],
            "previewId": media["preview"]["id"] if media.get("preview") else None,
            "keywords": list(i["keywords"]), "description": i.get("description")}


def convert_collection(c):
    media = c["media"]
    return {"id": c["identifier"], "recordID": c["recordName"], "title": c["title"],
            "description": c["description"], "marivoltIDs": list(c["marivoltIds"]),
            "thumbnailID": media["thumbnail"]["id"], "largeThumbnailID": media["largeThumbnail"]["id"],
            "previewID": media["preview"]["id"] if media.get("preview") else None,
            "artworkSourceID": c["artworkSourceId"]}


def present(cat, interests, blocked):
    kinds = {"wallpapers", "collectionCards", "collectionWallpapers"}
    placements, entries, shelves = set(), [], []
    for page in cat["manifest"]["pages"]:
        wanted = set(page["interests"])
        if wanted and not (wanted & interests):
            continue
        for sid in page["sections"]:
            s = cat["sections"].get(sid)
            if s is None or s["kind"] not in kinds:
                continue
            pid = page["id"] + "|" + sid
            if pid in placements:
                raise ValueError("placed twice: " + pid)
            placements.add(pid)
            if s["kind"] == "wallpapers":
                items = [convert_item(i) for i in s["items"]]
                if blocked:
                    items = [i for i in items if not any(k.lower() in blocked for k in i["keywords"])]
                shelf = {"id": pid, "identifier": s["id"], "title": s["title"], "detail": s["detail"],
                         "items": items}
                entries.append(("ordinary", shelf))
                if items:
                    shelves.append(shelf)
            else:
                collections = [convert_collection(c) for c in s["collections"]]
                entries.append(("collection", {"id": pid, "title": s["title"], "collections": collections,
                                               "after": s.get("afterOrdinaryShelfCount")}))
    priority = lambda sh: 0 if sh["identifier"] == "discover_trending" else 2 if sh["identifier"] == "discover_new" else 1
    ordered = sorted(shelves, key=priority)
    hero, hero_shelf, limit = cat["manifest"]["hero"], None, 10
    if hero:
        hero_shelf = next((sh for sh in shelves if sh["identifier"] == hero["section"]), None)
        if hero_shelf:
            limit = hero["limit"]
    if hero_shelf is None and ordered:
        hero_shelf = ordered[0]
    taken, hero_items = set(), []
    for i in (hero_shelf["items"] if hero_shelf else []):
        if len(hero_items) >= limit:
            break
        if i["marivoltId"] not in taken:
            taken.add(i["marivoltId"])
            hero_items.append(i)
    seen, displayed = set(taken), {}
    for sh in ordered:
        new = [i for i in sh["items"] if i["marivoltId"] not in seen and not seen.add(i["marivoltId"])]
        cut = new[:30 if sh["identifier"] == "discover_new" else 20]
        if len(cut) >= 10:
            displayed[sh["id"]] = dict(sh, items=cut)
    # The page: ordinary entries refreshed from the displayed shelves, placements arranged.
    refreshed = [(k, displayed[e["id"]] if k == "ordinary" else e) for k, e in entries
                 if k == "collection" or e["id"] in displayed]
    n_ordinary = sum(1 for k, _ in refreshed if k == "ordinary")
    buckets = [[] for _ in range(n_ordinary + 1)]
    sequence = []
    for k, e in refreshed:
        if k == "collection" and e["after"] is not None:
            buckets[min(max(e["after"], 0), n_ordinary)].append((k, e))
        else:
            sequence.append((k, e))
    page, n = [], 0
    for k, e in sequence:
        if k == "ordinary":
            page.extend(buckets[n])
            n += 1
        page.append((k, e))
    page.extend(buckets[n_ordinary])
    routes = {e["id"]: e["detail"] for k, e in entries if k == "ordinary" and e["detail"]}
    collections = [c for k, e in entries if k == "collection" for c in e["collections"]]
    sections = [displayed[sh["id"]] for sh in ordered if sh["id"] in displayed]
    return (len(hero_items), len(sections), sum(len(s["items"]) for s in sections), len(page), len(collections),
            len(routes))


def main():
    start = time.perf_counter()
    with open(sys.argv[1]) as f:
        cat = json.load(f)
    load = time.perf_counter() - start
    interests = set(filter(None, sys.argv[2].split(",")))
    blocked = set(t.lower() for t in filter(None, sys.argv[3].split(",")))
    best, result = None, None
    for _ in range(10):
        start = time.perf_counter()
        result = present(cat, interests, blocked)
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    print(load, best, *result)


if __name__ == "__main__":
    main()
