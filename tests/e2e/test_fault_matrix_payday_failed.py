"""The fault matrix (fault_matrix.py): an installed game's payday's file steps,
each failed."""

import unittest

from fault_matrix import matrix_test

PaydayFailedTest = matrix_test("payday", "failed")

if __name__ == "__main__":
    unittest.main()
