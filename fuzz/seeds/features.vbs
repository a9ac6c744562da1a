Option Explicit
Dim a(3), b(), i, s, total
Const Limit = 10
Class Counter
  Private count
  Public Name
  Private Sub Class_Initialize
    count = 0
  End Sub
  Public Sub Add(ByVal n)
    count = count + n
  End Sub
  Public Property Get Value
    Value = count
  End Property
  Public Property Let Value(v)
    count = v
  End Property
  Public Default Function Describe()
    Describe = Name & "=" & count
  End Function
End Class
Function Fact(n)
  If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)
End Function
Sub Main
  Dim c, v
  Set c = New Counter
  c.Name = "c"
  For i = 0 To UBound(a) Step 1
    a(i) = i * 2.5
    c.Add a(i)
  Next
  ReDim b(2): b(1) = "x": ReDim Preserve b(4)
  For Each v In a: total = total + v: Next
  Do While total > Limit: total = total - 1: Loop
  Select Case TypeName(c)
    Case "Counter": s = c & Fact(5) & Join(Split("a,b", ","), "-")
    Case Else: s = ""
  End Select
  With c
    .Value = Len(s) Mod 7 \ 2 ^ 1
  End With
  On Error Resume Next
  Err.Raise 1000 + Asc("A")
  s = s & Err.Number & Mid(s, 2, 3) & UCase(Left(s, 1)) & CStr(#1/2/2024#) & &HFF
  Application.Story.Next
  s = s & Application.Story.Current & Application.Story.Eof
End Sub
