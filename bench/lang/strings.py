# String building: 200,000 formatted pieces joined into one text, split again and scanned.
def pieces(n):
    acc = []
    for i in range(n):
        acc.append("item-" + str(i) + ":" + str(i * i))
    return acc


text = ",".join(pieces(200000))
parts = text.split(",")
print(len(text) + len(parts) + len([p for p in parts if p.endswith("1")]))
