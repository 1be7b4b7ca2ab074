"""The fault matrix (fault_matrix.py): an installed game's payday's file steps,
each killed; the first of two parts."""

import unittest

from fault_matrix import matrix_test

PaydayKilledPart1Test = matrix_test("payday", "killed", (1, 2))

if __name__ == "__main__":
    unittest.main()
