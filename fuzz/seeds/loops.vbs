Sub tbtnNextClick
  If Not Application.Story.Eof Then Application.Story.Next
End Sub
Sub Test(x, y)
  While x < 5
    x = x + 1
  Wend
  Do
    y = y & x
  Loop Until Len(y) > 3
End Sub
Sub Main
  Dim code
  code = "Function Made(n): Made = n * 2: End Function"
  ExecuteGlobal code
  x = Eval("Made(21) + Len(""abc"")")
End Sub
