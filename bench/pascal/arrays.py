class Item:
    __slots__ = ("id", "value", "name")

def run():
    items = []
    for i in range(100000):
        it = Item()
        it.id = i
        it.value = (i % 97) * 1.5
        it.name = "n"
        items.append(it)
    counts = [0] * 100
    for k in range(1, 4):
        for i in range(100000):
            c = (items[i].id * k) % 100
            counts[c] = counts[c] + 1
    total = 0.0
    for i in range(100000):
        total = total + items[i].value
    best = 0
    for i in range(100):
        if counts[i] > counts[best]:
            best = i
    return "%s %d %d" % (total, best, counts[best])
