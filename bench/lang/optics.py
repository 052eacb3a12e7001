# Queries over nested data: 200 departments of 100 employees each, read along a path, filtered by
# two queries and rebuilt with updated salaries, ten rounds.
def employee(d, e):
    return {"id": d * 100 + e, "salary": (e * 37 + d) % 1000, "active": (d + e) % 2 == 0}


def department(d):
    return {"name": "d" + str(d), "employees": [employee(d, e) for e in range(100)]}


data = [department(d) for d in range(200)]


def salaries(data):
    return [emp["salary"] for dep in data for emp in dep["employees"]]


def well_paid(data):
    return [emp for dep in data for emp in dep["employees"] if emp["salary"] > 500]


def active_ids(data):
    return [emp["id"] for dep in data for emp in dep["employees"] if emp["active"]]


def raise_all(data):
    return [{**dep, "employees": [{**emp, "salary": emp["salary"] + 1} for emp in dep["employees"]]} for dep in data]


def round_(data):
    raised = raise_all(data)
    return sum(salaries(data)) + len(well_paid(data)) + sum(active_ids(data)) + sum(salaries(raised))


print(sum(round_(data) for _ in range(10)))
