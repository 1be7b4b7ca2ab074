"""The fault matrix (fault_matrix.py): /REMOVE's file steps, each killed."""

import unittest

from fault_matrix import matrix_test

RemoveKilledTest = matrix_test("remove", "killed")

if __name__ == "__main__":
    unittest.main()
