# Reads a vCard file with python3-vobject (an independent parser; allowQP joins 2.1 soft line
# breaks) and prints what it found as JSON,
# one object per card, for test_vobject.
import json
import sys

import vobject


def values(card, name):
    return [c.value for c in card.contents.get(name, [])]


cards = []
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    for card in vobject.readComponents(f.read(), allowQP=True):
        n = card.n.value if "n" in card.contents else None
        adr = card.adr.value if "adr" in card.contents else None
        cards.append({
            "fn": card.fn.value,
            "family": n.family if n else "",
            "given": n.given if n else "",
            "tel": values(card, "tel"),
            "email": values(card, "email"),
            "url": values(card, "url"),
            "note": values(card, "note"),
            "street": adr.street if adr else "",
            "code": adr.code if adr else "",
            "city": adr.city if adr else "",
            "country": adr.country if adr else "",
            "uid": values(card, "uid"),
        })
json.dump(cards, sys.stdout)
